/*
 * Opens a library, looks up symbols in it and closes it, turning a failure into a FatalError that
 * names the package to install. Each object owns its handle: a move hands it on and leaves null
 * behind, so that one open gets one dlclose. A moved-from object may be destroyed or assigned to,
 * but lookup() needs a live handle.
 */
#include "platform/os/shared_library.h"

#include <dlfcn.h>

#include <utility>

#include "core/program_end.h"

namespace hell {
namespace {

// dlerror() gives its text once and then null, so call this once per failure.
std::string last_dlerror() {
  const char* text = dlerror();
  return text != nullptr ? text : "no reason given";
}

}  // namespace

SharedLibrary::SharedLibrary(LibraryName name) : name_(std::move(name)) {
  handle_ = dlopen(name_.soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    throw FatalError("cannot load " + name_.soname + " (" + last_dlerror() + "); " + name_.use +
                     " needs it: install the package " + name_.package);
  }
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : name_(std::move(other.name_)), handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) dlclose(handle_);
    name_ = std::move(other.name_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void* SharedLibrary::lookup(const char* symbol) const {
  dlerror();  // a null symbol is not an error by itself: dlerror tells
  void* address = dlsym(handle_, symbol);
  if (address == nullptr) {
    throw FatalError(name_.soname + " has no " + symbol + " (" + last_dlerror() + "); " +
                     name_.use + " needs a newer one: install the package " + name_.package);
  }
  return address;
}

}  // namespace hell
