// vornax21_layout OUTPUT.json: writes the library's description of its
// records (what VORNAX21_layout() returns) to a file, for the build steps
// that read the layout without loading the library.
#include <cstdio>

#include "records/layout_json.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vornax21_layout OUTPUT.json\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const std::string_view text = vornax21::records::layout_json::kText.view();
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fputc('\n', out) != EOF;
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
