// SPDX-License-Identifier: MIT
#pragma once
// Rewriting a file in place without ever leaving it torn.
//
// A file that must keep its identity (other hard links, an owner or attributes a
// replacement could not keep) takes its new bytes in place. Before it is touched, a
// copy ".quorvel-keep-DEVICE-INODE" is written in its folder and flushed to the disk:
// a first line that names the file (device and inode) and gives the length and
// checksum of the old bytes and of the new ones, then the old bytes. The copy is named
// after the file itself, not after the name used, so whoever next reads or changes the
// file through any of its names in that folder finds the copy of an interrupted
// rewrite and finishes it: a file that holds the new bytes whole stays, anything else
// gets the old bytes back; then the copy goes. A copy ".NAME.keep" of earlier versions
// is looked for as well. An incomplete copy says the file was never touched, and a
// copy of another file (the name now names a different one) says nothing about this
// one: both are removed as they are.
#include <sys/types.h>

#include <optional>
#include <string>

namespace quorvel::model {

// The copy of the file (device, inode) named `target`: ".quorvel-keep-DEVICE-INODE"
// in the folder of `target`.
std::string KeptCopyPath(const std::string& target, dev_t device, ino_t inode);
// The copy of the file open on `fd` and named `target`; "" when it cannot be looked at.
std::string KeptCopyPathOf(int fd, const std::string& target);
// Whether a copy of the file named `target` (or one of earlier versions, by its name)
// is there: a cheap test before the file is opened to settle it.
bool KeptCopyThere(const std::string& target);

// The bytes of a copy for a rewrite of the file (device, inode) from `oldBytes` to
// `newBytes`.
std::string KeptCopyBytes(dev_t device, ino_t inode, const std::string& oldBytes, const std::string& newBytes);

// Writes `newBytes` over the file open for reading and writing on `fd` (whose name is
// `target`) after the copy is on the disk, then removes the copy. False with `err`
// when it failed: the old bytes are then back in the file or, when even that failed,
// in the copy, which the next reader or writer puts back. A copy already there (a
// writer on the same file that is still alive) refuses the rewrite with EBUSY.
bool RewriteInPlace(int fd, const std::string& target, const std::string& oldBytes, const std::string& newBytes,
                    int& err);

// Finishes an interrupted rewrite of the file open for writing on `fd` (named
// `target`), as described above. The caller holds the file's change lock, so no
// rewrite is in progress. False with `err` when the old bytes could not be put back
// (the copy then stays); true when there was nothing to do or it is done.
bool FinishInterruptedRewrite(int fd, const std::string& target, int& err);

// For a reader that cannot finish the rewrite itself (it may not write the file, or
// the writer still holds its lock): the bytes the file held before a rewrite that
// has not ended, when `current` (the file's bytes, read from `fd`) is not its whole
// new content and the copy is complete; nullopt otherwise.
std::optional<std::string> BytesBeforeRewrite(int fd, const std::string& target, const std::string& current);

}  // namespace quorvel::model
