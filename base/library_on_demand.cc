#include "base/library_on_demand.h"

#include <dlfcn.h>

#include <utility>

#include "base/error.h"

namespace vesk {

LibraryOnDemand::LibraryOnDemand(std::string soname, std::string what, std::string install)
    : soname_(std::move(soname)), what_(std::move(what)), install_(std::move(install)) {}

void* LibraryOnDemand::Symbol(const char* symbol) {
  std::call_once(loaded_, [this] {
    // Local: the library's names stay out of the program's own name space, so that
    // nothing else is bound to them by accident. Now: a missing dependency of the library
    // fails here, with the advice, not in the middle of a route.
    handle_ = dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      const char* why = dlerror();
      failure_ = why != nullptr ? why : "it cannot be loaded";
    }
  });
  if (handle_ == nullptr) {
    throw Error(errnum::kDllLoad, what_ + " needs " + soname_ + ", which cannot be loaded (" +
                                      failure_ + "): install " + install_ + ".");
  }
  void* address = dlsym(handle_, symbol);
  if (address == nullptr) {
    throw Error(errnum::kDllLoad, what_ + " needs " + symbol + " of " + soname_ +
                                      ", which the installed library lacks: install " + install_ +
                                      " as the system's packages have it.");
  }
  return address;
}

}  // namespace vesk
