#pragma once

// A shared library that only some runs use (MDB Tools for a genuine Jet file, unixODBC for
// a real SQL Server), loaded the first time such a run calls into it: a run that does not
// need it neither pays for loading it at start nor needs it installed.
//
// The callers keep calling the library's own functions by their own names: one file per
// library defines each of them once, forwarding to the loaded library's definition.

#include <mutex>
#include <string>

namespace vesk {

class LibraryOnDemand {
 public:
  // `soname`: the file the dynamic loader looks for; `what`: what needs it, as the user
  // reads it; `install`: the Debian packages that bring it.
  LibraryOnDemand(std::string soname, std::string what, std::string install);
  LibraryOnDemand(const LibraryOnDemand&) = delete;
  LibraryOnDemand& operator=(const LibraryOnDemand&) = delete;

  // The address of `symbol` in the library, which is loaded on the first call. Throws
  // Error errnum::kDllLoad, naming the library and the packages to install, when the
  // library or the symbol cannot be found.
  void* Symbol(const char* symbol);

  template <typename Function>
  Function Find(const char* symbol) {
    return reinterpret_cast<Function>(Symbol(symbol));
  }

 private:
  std::string soname_;
  std::string what_;
  std::string install_;
  std::once_flag loaded_;
  void* handle_ = nullptr;
  std::string failure_;  // why the load failed, as dlerror said it
};

// The definition of `Ours` in the library `Library()` loads, found once: each forwarding
// function of a library's file calls it through its own name.
template <auto Ours, LibraryOnDemand& (*Library)()>
decltype(Ours) RealFunction(const char* name) {
  static const auto real = Library().template Find<decltype(Ours)>(name);
  return real;
}

}  // namespace vesk
