// Arbitrary bytes as a device image file: loading must answer with true or a
// message, never crash. Whatever loads (signed or not) is saved and loaded
// again; a document in which no element holds both text and child elements
// must come back with a valid signature, since that is the image's own form.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "image/xml_tree.h"

namespace {

// One input and one output file per fuzzing process, removed at exit.
struct RunFiles {
  std::filesystem::path input = Path(".in.dev");
  std::filesystem::path output = Path(".out.dev");
  ~RunFiles() {
    std::error_code ec;
    std::filesystem::remove(input, ec);
    std::filesystem::remove(output, ec);
  }
  static std::filesystem::path Path(const char* suffix) {
    return std::filesystem::temp_directory_path() /
           ("kelmar-fuzz-dev-" + std::to_string(::getpid()) + suffix);
  }
};

bool HoldsTextAndElements(const pugi::xml_node& el) {
  bool text = false, element = false;
  for (const pugi::xml_node& c : el.children()) {
    if (c.type() == pugi::node_element) element = true;
    if ((c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) && *c.value()) text = true;
  }
  return text && element;
}

// Iterative walk: fuzz input may nest deeper than the stack allows.
bool HasMixedContent(const pugi::xml_document& doc) {
  pugi::xml_node n = doc.first_child();
  while (n) {
    if (n.type() == pugi::node_element && HoldsTextAndElements(n)) return true;
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling()) n = n.parent();
    if (n) n = n.next_sibling();
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const RunFiles files;
  const std::filesystem::path& input = files.input;
  const std::filesystem::path& output = files.output;
  {
    std::ofstream f(input, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  kelmar::TXmlTree tree;
  std::string err;
  if (!tree.LoadFromFile(input, err)) {
    if (err.empty()) std::abort();
    // Only a signature failure leaves the file's document in place.
    if (err != kelmar::kMsgImageDamaged) return 0;
  }
  if (!tree.SaveToFile(output, err)) std::abort();
  const bool stable = !HasMixedContent(tree.Xml());
  kelmar::TXmlTree again;
  if (!again.LoadFromFile(output, err) && stable) std::abort();
  return 0;
}
