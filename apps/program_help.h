// The programs' help and man pages from one option table each: the help's
// columns measured in characters (Cyrillic names line up) and the page's roff.
#pragma once

#include <string>
#include <vector>

namespace kelmar {

// One option or argument as its help shows it.
struct TOptionHelp {
  std::string names;  // "-p, --port" or "FILE.dev"
  std::string value;  // "PORT"; empty for a flag or an argument
  std::string text;
  bool required = false;
  bool positional = false;
  bool many = false;  // an argument that takes several words
  // "-p, --port PORT": as the help's left column shows it.
  std::string Shown() const { return value.empty() ? names : names + " " + value; }
};

struct TOptionGroup {
  std::string title;
  std::vector<TOptionHelp> options;
  std::string text = {};  // a paragraph before the options
};

// Characters, not bytes, of a UTF-8 text.
std::size_t TextColumns(const std::string& text);

// Rows of two columns, the first padded to width characters (a longer one
// puts the text on the next line), each row indented by two spaces.
std::string HelpColumns(const std::vector<TOptionHelp>& rows, std::size_t width = 28);

// A man page in section 1, its section titles in Russian as Debian's
// Russian pages have them.
struct TManPage {
  std::string program, summary, version;
  std::vector<std::string> synopsis;     // lines after the program's name
  std::vector<std::string> description;  // paragraphs
  std::vector<TOptionGroup> options;     // "ПАРАМЕТРЫ" and more, each a subsection
  struct TSection {
    std::string title;
    std::vector<TOptionGroup> groups;      // entries: a term and its text
    std::vector<std::string> paragraphs;   // before the groups
  };
  std::vector<TSection> sections;        // after the options: commands, exit status...
  std::vector<std::string> seeAlso;
};

std::string RoffManPage(const TManPage& page);

}  // namespace kelmar
