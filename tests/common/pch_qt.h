// SPDX-License-Identifier: MIT
// Precompiled once for every Qt Test program: the heavy headers they all parse.
#pragma once
#include <QtTest/QtTest>
#include <QtWidgets/QtWidgets>

#include <functional>
#include <memory>
#include <string>
#include <vector>
