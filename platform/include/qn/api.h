// Export markers shared by every library of the system.
//
// QN_EXPORT marks a flat entry other code binds by name at run time
// (extern "C", the exact name the routine bears).  QN_API marks a C++
// declaration that another library links against directly.  Everything
// else stays hidden inside its library.
#pragma once

#define QN_API __attribute__((visibility("default")))
#define QN_EXPORT extern "C" __attribute__((visibility("default")))
