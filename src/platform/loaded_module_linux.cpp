/*
 * Opens a module with dlopen, looks one symbol up in it and turns a failure of either step into
 * the loader's text.
 */
#include "platform/loaded_module.h"

#include <dlfcn.h>

#include <string>

namespace mireudam::platform {
namespace {

std::string loader_error() {
  // dlerror() clears its message when read, so it is called once and may give null.
  const char* text = ::dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown loader error");
}

}  // namespace

Result<void*> load_module_symbol(const std::filesystem::path& path, const char* symbol) {
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return fail(loader_error());
  ::dlerror();
  void* address = ::dlsym(module, symbol);
  if (address == nullptr) return fail(loader_error());
  return address;
}

}  // namespace mireudam::platform
