// A downloaded parameter database is untrusted: arbitrary bytes, plain or
// scrambled, through the file reader and the description list. A broken
// code refuses the document; nothing may crash or hang.
#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "parsinfo/par_info.h"
#include "parsinfo/pars_info_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelmar;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.compare(0, 5, "<?xml") != 0) bytes = TParsInfoManager::Scramble(std::move(bytes));
  pugi::xml_document doc;
  if (!doc.load_buffer(bytes.data(), bytes.size())) return 0;
  TParInfoList list;
  list.OnWarning = [](const std::string&) {};
  const int before = list.Count();
  if (!list.LoadFromXml(&doc) && list.Count() != before) __builtin_trap();  // damaged: nothing changes
  for (int i = 0; i < list.Count(); ++i) {
    const TParInfo& p = list.Items(i);
    (void)p.AllCodes();
    (void)p.Desc(false);
    (void)p.ElemNameEx(i % 5);
    (void)p.MatchText("1");
    (void)list.IndexByCode(p.CodeOrvex());
  }
  return 0;
}
