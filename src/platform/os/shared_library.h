// A shared library opened while the program runs, by its soname, for the
// libraries that only some wirings and outputs need (hamlib for CAT PTT,
// libgpiod for a GPIO line, PortAudio for a sound card): a run that does not
// use them never maps them, which keeps start-up time and resident memory
// down (hamlib alone costs about 7 ms and 4 MB with what it drags in).
//
// The library is opened with RTLD_NOW | RTLD_LOCAL: every symbol it needs is
// bound at once, so a broken installation fails at the open and not in the
// middle of a transmission, and its symbols stay out of the program's own
// lookups. Threads: the object is immutable once constructed.
#ifndef HELL_PLATFORM_OS_SHARED_LIBRARY_H_
#define HELL_PLATFORM_OS_SHARED_LIBRARY_H_

#include <cstring>
#include <string>
#include <type_traits>

namespace hell {

// Which library, and what an operator does when it is missing.
struct LibraryName {
  std::string soname;   // e.g. "libhamlib.so.4"
  std::string package;  // the Debian package that holds it, e.g. "libhamlib4"
  std::string use;      // what needs it, e.g. "CAT PTT through hamlib"
};

class SharedLibrary {
 public:
  // Opens the library. Throws FatalError: "cannot load SONAME (DLERROR); USE
  // needs it: install the package PACKAGE".
  explicit SharedLibrary(LibraryName name);
  ~SharedLibrary();  // closes the library: nothing from it may be used after
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The function called `symbol`, of type F (e.g. decltype(rig_init), taken
  // from the library's header so that the types are checked). Throws
  // FatalError naming the library, the symbol, dlerror's text and the package
  // (an older version of the library lacks it).
  template <typename F>
  requires std::is_function_v<F> F* function(const char* symbol) const {
    void* address = lookup(symbol);
    F* f = nullptr;
    static_assert(sizeof f == sizeof address);
    std::memcpy(&f, &address, sizeof f);  // POSIX: a function's address fits a void*
    return f;
  }

  // The object (a variable) called `symbol`, of type T.
  template <typename T>
  requires(!std::is_function_v<T>) T* object(const char* symbol) const {
    return static_cast<T*>(lookup(symbol));
  }

  const LibraryName& name() const { return name_; }

 private:
  void* lookup(const char* symbol) const;

  LibraryName name_;
  void* handle_ = nullptr;
};

}  // namespace hell

#endif  // HELL_PLATFORM_OS_SHARED_LIBRARY_H_
