/*
 * Exercises TXmlTree, the device image held as a pugixml document under a DEVICE root, and its
 * saving and loading. Identity records are par elements under the root with codes -1, -6, -7 and
 * -8, parameter records are PAR elements under a PARAMETERS section, and sides and nozzles are
 * SIDE and Nozzle elements. BuildSample assembles all of these in the exact order the reference
 * file expected_form.dev holds. SaveToFile writes the DevText form with an MD5 Sign attribute on
 * the root, and LoadFromFile removes Sign again and refuses, with kMsgImageDamaged, any file whose
 * content no longer matches it, while layout changes alone pass. Further tests check that failed
 * saves leave the old file and folder as they were and that hostile files are refused before being
 * read.
 */
#include "image/xml_tree.h"

#include <gtest/gtest.h>

#include "common/device_counts.h"
#include "common/file_checks.h"
#include "image/dev_text.h"
#include "support/decimal_comma_locale.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <stdexcept>

namespace kelmar {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;

// The reference image stored with the tests: saving BuildSample's document must reproduce it byte
// for byte, and loading it must verify.
const std::filesystem::path kExpectedForm =
    std::filesystem::path(KELMAR_TEST_SOURCE_DIR) / "image" / "data" / "expected_form.dev";

// The written form of the tree as DevText gives it, without touching any file.
std::string Text(const TXmlTree& t) { return DevText(t.Xml()); }

// Binary mode keeps the bytes exactly as given, CR LF included; an existing file is overwritten.
void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// File names directly inside dir, used to notice a temporary file left behind by a save.
std::set<std::string> Names(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.insert(e.path().filename().string());
  return out;
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  // Searching resumes after the inserted text, so a replacement that contains its own pattern is
  // not replaced again; turning each TAB into two blanks swaps each TAB once.
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
  return s;
}

// Converts UTF-8 to UTF-16LE without a BOM, for writing UTF-16 images; it expects well-formed
// input, since nothing here validates it.
std::string Utf8ToUtf16Le(std::string_view s) {
  std::string out;
  auto unit = [&](std::uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
    // otherwise four.
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The lead byte keeps its payload bits: 0x3F >> 1 is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four; each continuation byte then adds six bits.
    std::uint32_t cp = len == 1 ? b : b & (0x3F >> (len - 1));
    for (int k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    if (cp < 0x10000) {
      unit(cp);
    } else {
      // Above U+FFFF a surrogate pair is written: for U+1F600, 0xF600 >> 10 is 0x3D, giving D83D,
      // and 0xF600 & 0x3FF is 0x200, giving DE00.
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// The document of tests/image/data/expected_form.dev, built the way the
// actions build it.
void BuildSample(TXmlTree& t) {
  // Each identity setter adds its par record on first use, so the order of these calls fixes the
  // order of the records in the file.
  t.SetID(740123);
  t.SetProtoName("Orvex");
  t.SetDevTypeName("dv740");
  t.SetAllowFueling(true);
  pugi::xml_node common = t.Section("Common");
  SetAttribute(common, "scheme", "1");
  SetAttribute(common, "sideCount", "1");
  pugi::xml_node proto = common.append_child("Proto");
  SetAttribute(proto, "name", "Орвекс");
  SetAttribute(proto, "allow", "1");
  pugi::xml_node side = t.Root().append_child("SIDE");
  for (const auto& [name, value] : {std::pair{"num", "1"}, {"nozzleCount", "0"}, {"addr", "1"},
                                    {"channel", "1"}, {"IFSFAddr", "1.1"}})
    SetAttribute(side, name, value);
  SetAttribute(side, "nozzleCount", "2");  // keeps its first place
  for (const auto& [addr, mode] : {std::pair{"1", "0"}, {"2", "1"}}) {
    pugi::xml_node nozzle = side.append_child("Nozzle");
    SetAttribute(nozzle, "addr", addr);
    SetAttribute(nozzle, "mode", mode);
  }
  // ParByCode adds the PARAMETERS section after SIDE, with its PAR record inside.
  pugi::xml_node par = t.ParByCode("52");
  SetAttribute(par, "WriteOnly", "0");
  for (const char* addr : {"52", "52.1.2", "52.1.3", "52.1.4"})
    TXmlTree::AddEmptyValue(par, orxRegFromStr(addr));
  auto values = TXmlTree::ParValues(par);
  // Quotes, ampersand and angle brackets must be escaped on writing, while the apostrophe and the
  // Cyrillic letters stay literal.
  SetElementText(values[0], "Колонка \"А\" & <Б> 'x'");
  SetAttribute(values[1], "err", "a\"b&c<d>e");
  SetAttribute(values[1], "errCode", "4.5");
  for (const auto& [type, text] : {std::pair{"3", "12"}, {"5", "1.5"}}) {
    pugi::xml_node sub = values[2].append_child("sub");
    SetAttribute(sub, "type", type);
    SetElementText(sub, text);
  }
  // A lone blank is data and must survive a save and a load.
  SetElementText(values[3], " ");
}

// Makes every write past `bytes` fail with EFBIG while it lives.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered, and SIGXFSZ is ignored so that a write past the limit fails
  // with EFBIG instead of ending the process.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the saved limit and the previous handler; copying is deleted so the restore happens
  // exactly once.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

class ImageFile : public ::testing::Test {
 protected:
  // err starts as "stale" so the test sees SaveToFile clear it on success.
  std::filesystem::path Save(TXmlTree& t, const std::string& name = "image.dev") {
    const auto path = dir_ / name;
    std::string err = "stale";
    EXPECT_TRUE(t.SaveToFile(path, err)) << err;
    EXPECT_EQ(err, "");
    return path;
  }

  TempDir dir_;
};

TEST_F(ImageFile, SavedFileFollowsTheWrittenFormByteForByte) {
  TXmlTree t;
  BuildSample(t);
  const std::string expected = ReadFileBytes(kExpectedForm);
  ASSERT_FALSE(expected.empty()) << kExpectedForm;
  EXPECT_EQ(ReadFileBytes(Save(t)), expected);
  // The live document keeps the signature it was saved with.
  EXPECT_NE(expected.find(std::string("Sign=\"") + t.Root().attribute("Sign").value() + "\""),
            std::string::npos);
}

TEST_F(ImageFile, ImageSignedElsewhereLoads) {
  TXmlTree t;
  std::string err;
  ASSERT_TRUE(t.LoadFromFile(kExpectedForm, err)) << err;
  // The reference file carries a Sign, which loading verifies and then removes from the document.
  EXPECT_FALSE(t.Root().attribute("Sign"));
  EXPECT_EQ(t.ID(), 740123);
  EXPECT_EQ(t.DevTypeName(), "dv740");
  EXPECT_EQ(TXmlTree::Nozzles(t.Side(1)).size(), 2u);
  const auto values = TXmlTree::ParValues(t.ParByCode("52"));
  ASSERT_EQ(values.size(), 4u);
  EXPECT_STREQ(values[0].text().get(), "Колонка \"А\" & <Б> 'x'");
  EXPECT_STREQ(values[1].attribute("err").value(), "a\"b&c<d>e");
  EXPECT_STREQ(values[3].text().get(), " ");
}

TEST_F(ImageFile, SaveThenLoadGivesTheSameDocument) {
  TXmlTree t;
  BuildSample(t);
  // Taken before saving, so it holds no Sign; the loaded document must match it because loading
  // strips Sign.
  const std::string before = Text(t);
  const auto path = Save(t);
  TXmlTree loaded;
  std::string err = "stale";
  ASSERT_TRUE(loaded.LoadFromFile(path, err)) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(Text(loaded), before);
  // Saving the loaded image again gives the same file.
  const std::string first = ReadFileBytes(path);
  // Saving the loaded copy over the same path must give identical bytes, so the signature depends
  // only on the content.
  Save(loaded);
  EXPECT_EQ(ReadFileBytes(path), first);
}

// One edit to a saved file, and whether the image must still load after it; edit receives the file
// text and its Sign value.
struct Tampering {
  const char* name;
  std::function<std::string(const std::string& file, const std::string& sign)> edit;
  bool loads;
};

TEST_F(ImageFile, EditedImages) {
  const Tampering cases[] = {
      {"attribute value", [](auto& f, auto&) { return ReplaceAll(f, "52.1.2", "52.1.9"); }, false},
      {"text", [](auto& f, auto&) { return ReplaceAll(f, ">740123<", ">740124<"); }, false},
      {"Russian letter",  // the last letter becomes a Latin "c"
       [](auto& f, auto&) { return ReplaceAll(f, "Орвекс", "Орвекc"); }, false},
      {"Sign removed",
       [](auto& f, auto& s) { return ReplaceAll(f, " Sign=\"" + s + "\"", ""); }, false},
      {"Sign altered", [](auto& f, auto& s) { return ReplaceAll(f, s, std::string(32, '0')); },
       false},
      {"Sign first",
       [](auto& f, auto& s) {
         // Sign moved before tool still loads: its value matters, not its place among the
         // attributes.
         return ReplaceAll(f, "<DEVICE tool=\"k\" Sign=\"" + s + "\">",
                           "<DEVICE Sign=\"" + s + "\" tool=\"k\">");
       },
       true},
      // Layout between elements is not part of the signed content.
      {"LF line ends", [](auto& f, auto&) { return ReplaceAll(f, "\r\n", "\n"); }, true},
      {"blanks for TABs", [](auto& f, auto&) { return ReplaceAll(f, "\t", "  "); }, true},
  };
  TXmlTree source;
  BuildSample(source);
  // A second root attribute gives Sign something to trade places with.
  SetAttribute(source.Root(), "tool", "k");
  const auto path = Save(source);
  const std::string file = ReadFileBytes(path);
  // Taken from the live document, which keeps the value it was saved with.
  const std::string sign = source.Root().attribute("Sign").value();
  for (const Tampering& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string edited = c.edit(file, sign);
    // An edit that matched nothing would test nothing.
    ASSERT_NE(edited, file);
    WriteBytes(path, edited);
    TXmlTree t;
    std::string err;
    EXPECT_EQ(t.LoadFromFile(path, err), c.loads);
    // A content edit must fail with kMsgImageDamaged; layout edits and the moved Sign load with an
    // empty message.
    EXPECT_EQ(err, c.loads ? "" : kMsgImageDamaged);
    // Either way the document holds the file's content without "Sign".
    EXPECT_FALSE(t.Root().attribute("Sign"));
    EXPECT_STREQ(t.Root().attribute("tool").value(), "k");
  }
}

TEST_F(ImageFile, Utf16ImageSignedOverItsUtf16DeclarationLoads) {
  TXmlTree source;
  BuildSample(source);
  // The emoji needs a surrogate pair in UTF-16, so both decoding paths are used.
  source.SetProtoName("Протокол \xF0\x9F\x98\x80");  // outside the 16-bit range too
  const std::string text = Text(source);
  // The UTF-16 image's text differs from the UTF-8 one only in its declaration.
  const std::string utf16Text =
      ReplaceAll(text, std::string(kDevDeclaration), std::string(kDevDeclarationUtf16));
  const struct {
    const char* name;
    std::string signedText;
    std::string bom;
    bool loads;
  } cases[] = {
      {"no BOM", utf16Text, "", true},
      {"BOM", utf16Text, "\xFF\xFE", true},
      {"signed over the UTF-8 declaration", text, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The signature is the MD5 of the text without Sign; a UTF-16 file must be signed over the
    // text bearing its UTF-16 declaration, so the third case fails.
    const std::string sign = Md5Hex(c.signedText);
    // BuildSample's root has no attributes, so its start tag is exactly <DEVICE>.
    const std::string file =
        ReplaceAll(utf16Text, "<DEVICE>", "<DEVICE Sign=\"" + sign + "\">");
    const auto path = dir_ / "utf16.dev";
    WriteBytes(path, c.bom + Utf8ToUtf16Le(file));
    TXmlTree t;
    std::string err;
    EXPECT_EQ(t.LoadFromFile(path, err), c.loads) << err;
    // Even a refused image leaves its content in the tree, and its written form returns to the
    // UTF-8 declaration.
    EXPECT_EQ(Text(t), text);
    EXPECT_EQ(t.ProtoName(), "Протокол \xF0\x9F\x98\x80");
  }
}

TEST_F(ImageFile, SettingTextOnAnElementWithChildrenKeepsTheImageValid) {
  TXmlTree t;
  BuildSample(t);
  pugi::xml_node withSubs = TXmlTree::ParValues(t.ParByCode("52"))[2];
  // Setting text on an element that has sub children removes those children.
  SetElementText(withSubs, "42");
  EXPECT_FALSE(withSubs.child("sub"));
  EXPECT_STREQ(withSubs.text().get(), "42");
  // The identity records' "value" gets children by hand; setting it replaces them.
  t.Root().find_child_by_attribute("par", "code", "-6").child("value").append_child("sub");
  t.SetProtoName("Iskra");
  // Two rounds: an image loaded from a save, saved again, must still verify.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto path = Save(t);
    std::string err;
    ASSERT_TRUE(t.LoadFromFile(path, err)) << err;
  }
  EXPECT_EQ(t.ProtoName(), "Iskra");
  EXPECT_EQ(Text(t).find("<sub/>"), std::string::npos);
  EXPECT_STREQ(TXmlTree::ParValues(t.ParByCode("52"))[2].text().get(), "42");
}

TEST_F(ImageFile, SaveCreatesMissingFolders) {
  TXmlTree t;
  t.SetID(5);
  // Three missing folder levels are created before the file is written.
  const auto path = Save(t, "a/b/c/image.dev");
  TXmlTree loaded;
  std::string err;
  EXPECT_TRUE(loaded.LoadFromFile(path, err)) << err;
  EXPECT_EQ(loaded.ID(), 5);
}

TEST_F(ImageFile, FailedSaveLeavesTheExistingFileIntact) {
  TXmlTree good;
  BuildSample(good);
  const auto existing = Save(good);
  const std::string bytes = ReadFileBytes(existing);
  TXmlTree unreadable;  // a name that cannot be read back
  // A name containing a blank is written out but cannot be parsed back, which fails the save.
  unreadable.Root().append_child("bad name");
  // A folder at the target name, for the case where the target is a folder.
  std::filesystem::create_directory(dir_ / "folder.dev");
  const struct {
    const char* name;
    TXmlTree& tree;
    std::filesystem::path target;
    std::string err;  // empty: any reader's message
  } cases[] = {
      {"folder under a regular file", good, existing / "sub" / "x.dev",
       std::string(kMsgCantCreateDir)},
      {"document that does not read back", unreadable, existing, ""},
      {"target is a folder", good, dir_ / "folder.dev", "Файл \"" + (dir_ / "folder.dev").string() + "\" является папкой"},
  };
  // Taken before the failing saves; every case must leave this listing unchanged.
  const auto names = Names(dir_.Path());
  auto check = [&] {
    EXPECT_EQ(ReadFileBytes(existing), bytes);
    EXPECT_EQ(Names(dir_.Path()), names);  // no temporary file left behind
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    EXPECT_FALSE(c.tree.SaveToFile(c.target, err));
    if (c.err.empty())
      EXPECT_NE(err, "");
    else
      EXPECT_EQ(err, c.err);
    check();
  }
  SCOPED_TRACE("write fails half-way");
  // The document now differs from the file, so an unchanged file shows the failed write replaced
  // nothing.
  good.SetProtoName("changed");
  std::string err;
  {
    // 64 bytes is well below the image's size, so the write fails partway with EFBIG; the limit is
    // lifted at the closing brace, before check reads any file.
    FileSizeLimit limit(64);
    EXPECT_FALSE(good.SaveToFile(existing, err));
  }
  EXPECT_EQ(err, "Файл \"" + existing.string() + "\" слишком велик для записи");
  check();
}

TEST_F(ImageFile, UnreadableMalformedAndForeignFiles) {
  TXmlTree good;
  BuildSample(good);
  const std::string valid = ReadFileBytes(Save(good, "valid.dev"));
  std::filesystem::create_directory(dir_ / "folder.dev");
  const struct {
    const char* name;
    std::optional<std::string> bytes;  // none: the file does not exist
    std::string err;                   // empty: any reader's message
  } cases[] = {
      {"missing file", std::nullopt, "Файл \"" + (dir_ / "input.dev").string() + "\" не найден"},
      {"empty file", "", ""},
      {"truncated image", valid.substr(0, valid.size() / 2), ""},
      {"binary", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), ""},
      {"not XML", "[Settings]\nPort=COM1\n", ""},
      {"foreign XML without a signature", "<config><a x=\"1\"/></config>",
       std::string(kMsgImageDamaged)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_ / "input.dev";
    // Removing first lets the missing-file case start with no file at all.
    std::filesystem::remove(path);
    if (c.bytes) WriteBytes(path, *c.bytes);
    TXmlTree t;
    // A non-empty tree, so the test can see that a failed parse leaves it alone.
    t.SetID(1);
    const std::string before = Text(t);
    std::string err;
    EXPECT_FALSE(t.LoadFromFile(path, err));
    if (c.err.empty()) {
      // In the user's words, not the XML reader's English.
      EXPECT_EQ(err.rfind("Файл не является документом XML: ошибка в позиции ", 0), 0u) << err;
      EXPECT_NE(err, kMsgImageDamaged);
      EXPECT_EQ(Text(t), before);  // a file that does not parse replaces nothing
    } else {
      // The foreign document parses but carries no Sign, so it is reported as a damaged image.
      EXPECT_EQ(err, c.err);
    }
  }
  TXmlTree t;
  std::string err;
  EXPECT_FALSE(t.LoadFromFile(dir_ / "folder.dev", err));
  EXPECT_EQ(err, "Файл \"" + (dir_ / "folder.dev").string() + "\" является папкой");
}

// Files built to hurt are refused before they are read in full, and quickly:
// a FIFO (opening it would wait for a writer), a device node, a file larger
// than any image, nesting far deeper than an image's, more sides or nozzles
// than any device has.
TEST_F(ImageFile, HostileInputFilesAreRefusedBeforeReading) {
  const auto fifo = dir_ / "fifo.dev";
  // Opening a FIFO for reading would block until a writer appears, so loading must refuse it by
  // its file type.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto big = dir_ / "big.dev";
  { std::ofstream(big, std::ios::binary); }
  // resize_file extends the empty file to one byte over kMaxImageFileSize without writing any
  // data, so it is made quickly.
  std::filesystem::resize_file(big, kMaxImageFileSize + 1);
  std::string deep;
  // 5000 levels of nesting, far past the limit of 16 in the expected message.
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  for (int i = 0; i < 5000; ++i) deep += "</a>";
  WriteBytes(dir_ / "deep.dev", deep);
  TXmlTree many;
  BuildSample(many);
  // kMaxSides + 1 extra sides on top of BuildSample's one, numbered from 10 so none repeats its
  // number 1.
  for (int i = 0; i <= kMaxSides; ++i) SetAttribute(many.Root().append_child("SIDE"), "num", std::to_string(i + 10));
  const auto manySides = Save(many, "sides.dev");
  TXmlTree crowded;
  BuildSample(crowded);
  pugi::xml_node side = crowded.Root().append_child("SIDE");
  // kMaxNozzlesPerSide + 1 nozzles on the image's second SIDE element, the side the expected
  // message names as 2.
  for (int i = 0; i <= kMaxNozzlesPerSide; ++i) side.append_child("Nozzle");
  const auto manyNozzles = Save(crowded, "nozzles.dev");
  const auto q = [](const std::filesystem::path& p) { return "Файл \"" + p.string() + "\""; };
  const struct {
    const char* name;
    std::filesystem::path path;
    std::string err;
  } cases[] = {
      {"FIFO", fifo, q(fifo) + " не является обычным файлом"},
      {"device node", "/dev/null", q("/dev/null") + " не является обычным файлом"},
      {"larger than any image", big, q(big) + " слишком велик (больше 4096 КБ)"},
      {"nested deeper than an image", dir_ / "deep.dev", "Слишком глубокая вложенность элементов (больше 16)"},
      {"more sides than a device has", manySides, "В образе больше 16 сторон"},
      {"more nozzles than a side has", manyNozzles, "В образе у стороны 2 больше 16 рукавов"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading runs on its own thread so that a load blocked on the FIFO fails the test instead of
    // hanging it.
    auto load = std::async(std::launch::async, [&] {
      TXmlTree t;
      std::string err;
      const bool ok = t.LoadFromFile(c.path, err);
      return std::make_pair(ok, err);
    });
    if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the load waits on the file";
      // A writer that comes and goes releases a reader stuck on a FIFO.
      const int fd = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    // get waits for the load; after the writer's brief visit even a blocked FIFO read returns.
    const auto [ok, err] = load.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, c.err);
  }
}

// An existing target that is not a regular file is never replaced by a save.
TEST_F(ImageFile, SaveRefusesTargetsThatAreNotRegularFiles) {
  TXmlTree good;
  BuildSample(good);
  const auto fifo = dir_ / "fifo.dev";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string err;
  EXPECT_FALSE(good.SaveToFile(fifo, err));
  EXPECT_EQ(err, "Файл \"" + fifo.string() + "\" не является обычным файлом");
  struct stat st {};
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  // The FIFO must remain the folder's only entry.
  EXPECT_EQ(Names(dir_.Path()).size(), 1u) << "a temporary file was left behind";
}

TEST(XmlTreeDocument, NewAndClearedDocumentsAreEmpty) {
  // An empty image is the declaration followed by a self-closing DEVICE root.
  const std::string empty = std::string(kDevDeclaration) + "\r\n<DEVICE/>";
  TXmlTree t;
  EXPECT_EQ(Text(t), empty);
  const pugi::xml_node decl = t.Xml().first_child();
  EXPECT_EQ(decl.type(), pugi::node_declaration);
  EXPECT_STREQ(decl.attribute("version").value(), "1.0");
  EXPECT_STREQ(decl.attribute("encoding").value(), "UTF-8");
  BuildSample(t);
  // Clear returns a fully built document to that same empty form.
  t.Clear();
  EXPECT_EQ(Text(t), empty);
}

TEST(XmlTreeDocument, SectionIsAppendedLastAndReused) {
  TXmlTree t;
  t.SetID(1);
  const pugi::xml_node common = t.Section("Common");
  EXPECT_EQ(t.Root().last_child(), common);
  EXPECT_STREQ(common.name(), "Common");
  t.Root().append_child("SIDE");
  // A second call finds the existing section even after other children follow it.
  EXPECT_EQ(t.Section("Common"), common);
  // Names are compared case by case, so "common" gets a new section.
  EXPECT_NE(t.Section("common"), common);  // names are case-sensitive
}

TEST(XmlTreeDocument, ParByCodeAppendsAnEmptyRecordOnce) {
  TXmlTree t;
  t.SetID(1);  // a root "par" with its own "code" is not a parameter record
  const pugi::xml_node par = t.ParByCode("-1");
  EXPECT_STREQ(par.name(), "PAR");
  EXPECT_STREQ(par.parent().name(), "PARAMETERS");
  EXPECT_STREQ(par.attribute("code").value(), "-1");
  EXPECT_TRUE(TXmlTree::ParValues(par).empty());
  EXPECT_FALSE(par.first_child());
  // A repeated code returns the same record instead of adding another.
  EXPECT_EQ(t.ParByCode("-1"), par);
  t.ParByCode("52");
  const auto params = t.Params();
  ASSERT_EQ(params.size(), 2u);
  // Params lists the records in the order they were created.
  EXPECT_EQ(params[0], par);
}

TEST(XmlTreeDocument, ParamsCreatesTheSectionWhenMissing) {
  TXmlTree t;
  EXPECT_TRUE(t.Params().empty());
  // Reading the list on an empty image adds an empty PARAMETERS as the root's last child.
  EXPECT_STREQ(t.Root().last_child().name(), "PARAMETERS");
}

TEST(XmlTreeDocument, AddEmptyValueWritesTheDottedAddress) {
  TXmlTree t;
  const pugi::xml_node par = t.ParByCode("106");
  TXmlTree::AddEmptyValue(par, orxRegFromCode(106));
  TXmlTree::AddEmptyValue(par, orxRegFromStr("106.-7.2"));
  // A plain integer is no register address, and the addr text says so.
  TXmlTree::AddEmptyValue(par, TorxValue::Int(5));
  const auto values = TXmlTree::ParValues(par);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_STREQ(values[0].attribute("addr").value(), "106");
  EXPECT_STREQ(values[1].attribute("addr").value(), "106.-7.2");
  EXPECT_STREQ(values[2].attribute("addr").value(), "<cant convert to string>");
  EXPECT_FALSE(values[0].first_child());
}

TEST(XmlTreeDocument, SidesAndNozzles) {
  TXmlTree t;
  pugi::xml_node root = t.Root();
  // SIDE elements numbered 2, 1 and x, plus a lowercase side numbered 3, which Sides does not
  // count.
  for (const char* num : {"2", "1", "x"}) SetAttribute(root.append_child("SIDE"), "num", num);
  root.append_child("side").append_attribute("num") = "3";
  // Index 1 is the SIDE numbered 1.
  pugi::xml_node second = t.Sides()[1];
  second.append_child("Nozzle");
  second.append_child("nozzle");
  second.append_child("Nozzle");
  EXPECT_EQ(t.Sides().size(), 3u);
  // Side looks a side up by its num attribute, not by its position.
  EXPECT_EQ(t.Side(1), second);
  // The lowercase side numbered 3 is not found.
  EXPECT_FALSE(t.Side(3));
  EXPECT_FALSE(t.Side(0));  // "x" is no number
  // Only Nozzle elements count; the lowercase one does not.
  EXPECT_EQ(TXmlTree::Nozzles(second).size(), 2u);
}

TEST(XmlTreeDocument, ValueRecordsByCode) {
  TXmlTree t;
  // A null node means the root.
  EXPECT_EQ(t.GetValueByCode({}, "-1"), "");
  EXPECT_FALSE(t.Root().first_child());  // no record is made by reading

  pugi::xml_node side = t.Root().append_child("SIDE");
  // The last argument picks the value element, so "2" writes value2; an empty desc adds no
  // attribute.
  t.SetValueByCode(side, "5", TorxValue::Int(7), "", "2");
  const pugi::xml_node par = side.child("par");
  EXPECT_STREQ(par.attribute("code").value(), "5");
  EXPECT_FALSE(par.attribute("desc"));
  EXPECT_STREQ(par.child("value2").text().get(), "7");
  EXPECT_EQ(t.GetValueByCode(side, "5", "2"), "7");
  EXPECT_EQ(t.GetValueByCode({}, "5", "2"), "");  // not under the root

  EXPECT_EQ(t.GetValueByCode(side, "5"), "");  // "value" is created empty
  EXPECT_TRUE(par.child("value"));

  t.SetValueByCode(side, "5", TorxValue::Int(8), "Desc", "2");
  t.SetValueByCode(side, "5", TorxValue::Int(9), "", "2");
  EXPECT_STREQ(par.attribute("desc").value(), "Desc");  // kept when none is given
  EXPECT_EQ(t.GetValueByCode(side, "5", "2"), "9");
  // Every set reuses the one par record with code 5.
  EXPECT_EQ(side.select_nodes("par").size(), 1u);
}

TEST(XmlTreeDocument, ValueTextsIgnoreTheLocale) {
  // The locale writes decimal commas; value texts must still use a point.
  testing::DecimalCommaLocale comma;
  const std::pair<TorxValue, const char*> cases[] = {
      {TorxValue::Double(1.5), "1.5"},
      {TorxValue::Double(-0.25, varSingle), "-0.25"},
      {TorxValue::Currency(TCurrency{12345}), "1.2345"},
      {TorxValue::Int(-42), "-42"},
      {TorxValue::Str("Орвекс"), "Орвекс"},
      {TorxValue(), ""},
      {TorxValue::Null(), ""},
  };
  TXmlTree t;
  for (const auto& [value, text] : cases) {
    t.SetValueByCode({}, "9", value);
    EXPECT_EQ(t.GetValueByCode({}, "9"), text) << value;
  }
}

TEST(XmlTreeDocument, IdentityRecords) {
  TXmlTree t;
  for (std::int64_t id : {std::int64_t{740123}, std::int64_t{0}, std::int64_t{INT64_MAX},
                          std::int64_t{INT64_MIN}}) {
    t.SetID(id);
    EXPECT_EQ(t.ID(), id);
  }
  t.SetProtoName("Orvex");
  t.SetDevTypeName("dv740");
  EXPECT_EQ(t.ProtoName(), "Orvex");
  EXPECT_EQ(t.DevTypeName(), "dv740");
  // Only the last ID, INT64_MIN, remains, and the records keep the order of their first setting,
  // each with a fixed desc name.
  EXPECT_EQ(Text(t), std::string(kDevDeclaration) +
                         "\r\n<DEVICE>"
                         "\r\n\t<par code=\"-1\" desc=\"DevID\">"
                         "\r\n\t\t<value>-9223372036854775808</value>\r\n\t</par>"
                         "\r\n\t<par code=\"-6\" desc=\"Proto\">"
                         "\r\n\t\t<value>Orvex</value>\r\n\t</par>"
                         "\r\n\t<par code=\"-7\" desc=\"DevType\">"
                         "\r\n\t\t<value>dv740</value>\r\n\t</par>"
                         "\r\n</DEVICE>");
}

TEST(XmlTreeDocument, IdOfAnEmptyOrNonNumericRecordThrows) {
  // ID reads the -1 record strictly: an empty text, a trailing letter, a leading blank, a
  // fraction, a hex prefix or a lone sign each throws invalid_argument.
  for (const char* value : {"", "12a", " 5", "1.5", "0x10", "-"}) {
    TXmlTree t;
    t.SetValueByCode({}, "-1", TorxValue::Str(value));
    EXPECT_THROW(t.ID(), std::invalid_argument) << '"' << value << '"';
  }
  TXmlTree missing;
  EXPECT_THROW(missing.ID(), std::invalid_argument);
  TXmlTree huge;
  // One past INT64_MAX throws out_of_range instead.
  huge.SetValueByCode({}, "-1", TorxValue::Str("9223372036854775808"));
  EXPECT_THROW(huge.ID(), std::out_of_range);
}

TEST(XmlTreeDocument, AllowFueling) {
  // Only "0" and "False" disallow here; every other stored text, the empty one and "abc" included,
  // allows fueling.
  const std::pair<const char*, bool> stored[] = {
      {"-1", true}, {"0", false}, {"1", true}, {"False", false}, {"true", true},
      {"", true},   {"abc", true},
  };
  for (const auto& [text, allowed] : stored) {
    TXmlTree t;
    t.SetValueByCode({}, "-8", TorxValue::Str(text));
    EXPECT_EQ(t.AllowFueling(), allowed) << '"' << text << '"';
  }
  TXmlTree t;
  EXPECT_TRUE(t.AllowFueling());  // no record
  t.SetAllowFueling(false);
  // false is stored as "0".
  EXPECT_EQ(t.GetValueByCode({}, "-8"), "0");
  t.SetAllowFueling(true);
  // true is stored as "-1", and the record carries the desc AllowFuelling.
  EXPECT_EQ(t.GetValueByCode({}, "-8"), "-1");
  EXPECT_STREQ(t.Root().child("par").attribute("desc").value(), "AllowFuelling");
}

}  // namespace
}  // namespace kelmar
