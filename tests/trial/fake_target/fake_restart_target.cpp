// A stand-in for the restarted program: writes what it was started with into the file named by
// MRD_FAKE_TARGET_OUT — one line per argument ("arg <value>", argv[0] left out), its working
// folder, its session id, the marker variable MRD_FAKE_MARKER and its
// open descriptors — then "end" and exits.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<int> descriptors;
  if (DIR* folder = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const int fd = std::stoi(name);
      if (fd != own) descriptors.push_back(fd);
    }
    ::closedir(folder);
  }
  const char* out_path = std::getenv("MRD_FAKE_TARGET_OUT");
  if (out_path == nullptr) return 2;
  std::string text;
  for (int i = 1; i < argc; ++i) text += std::string("arg ") + argv[i] + "\n";
  std::vector<char> cwd(4096);
  text += std::string("cwd ") + (::getcwd(cwd.data(), cwd.size()) ? cwd.data() : "?") + "\n";
  text += "session " + std::to_string(::getsid(0)) + "\n";
  const char* marker = std::getenv("MRD_FAKE_MARKER");
  text += std::string("marker ") + (marker ? marker : "") + "\n";
  text += "fds";
  for (int fd : descriptors) text += " " + std::to_string(fd);
  text += "\nend\n";
  // Written beside and renamed, so a reader never sees half of it.
  const std::string temporary = std::string(out_path) + ".part";
  {
    std::ofstream out(temporary, std::ios::binary);
    out << text;
  }
  std::rename(temporary.c_str(), out_path);
  return 0;
}
