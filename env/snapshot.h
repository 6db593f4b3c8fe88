#pragma once

// A private snapshot of a file that another program may change while the run reads it
// (a staged backup): taken once, then read instead of the file, so that every read sees
// one version of it.

#include <memory>
#include <string>

#include "env/temporary.h"

namespace vesk::env {

// Copies `source` as it is now into a temporary (tag "snapshot") beside `beside`, a path
// in a folder the program may write. The copy shares the source's blocks where the file
// system can (a reflink: no data is copied, and later writes to the source do not reach
// it), else it is copied in the kernel, else through a buffer. A copy during which the
// source changed is taken again; a source that keeps changing fails with EAGAIN. Throws
// OsError. The snapshot goes with the returned object.
std::unique_ptr<Temporary> TakeSnapshot(const std::string& source, const std::string& beside);

}  // namespace vesk::env
