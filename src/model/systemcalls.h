// SPDX-License-Identifier: MIT
#pragma once
// The system calls through which a file's new bytes reach the disk (TFileDevice's
// replacement and the rewrite in place of keptcopy.h): the same seam as every other
// output file's (platform/outputfile.h), so that a test swaps one of them for a
// failing one to reach what a full disk, an I/O error or a refused rename does,
// without root and without a special file system; production never changes them.
#include "platform/outputfile.h"

namespace quorvel::model {

using TSystemCalls = platform::TFileCalls;

// The calls in use. Not to be changed while another thread writes a file.
inline TSystemCalls& SystemCalls() { return platform::FileCalls(); }

}  // namespace quorvel::model
