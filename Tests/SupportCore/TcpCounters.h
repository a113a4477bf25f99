// What the kernel's TCP of the calling process's network namespace has counted, for measurements that must
// see what the stack did (an acknowledgement held back, a segment sent again) rather than guess it from time.
#pragma once

#include <string>

namespace fernlatch::testing {

// The namespace's count of a TcpExt field ("DelayedACKs"), or -1 when the kernel has no such field.
long long tcpExtCounter(const std::string& name);

}  // namespace fernlatch::testing
