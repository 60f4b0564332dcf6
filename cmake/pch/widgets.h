// SPDX-License-Identifier: MIT
// Precompiled once per window room: Qt Widgets, which every source there parses.
#pragma once
#include <QtWidgets/QtWidgets>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
