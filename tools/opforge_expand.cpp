// opforge-expand: prints the impls the derives generate for one item
// definition read from a file or standard input.
//
//   opforge-expand [-d DERIVE]... [FILE]

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "lib.h"
#include "platform/support/panic.h"
#include "platform/text/lexer.h"

namespace {

constexpr std::string_view kUsage = "usage: opforge-expand [-d DERIVE]... [FILE]";

// Returns the exit status 2 so that callers can report and leave in one statement. An empty
// message prints the usage line alone.
int usage_error(std::string_view message) {
  if (!message.empty()) std::cerr << "opforge-expand: " << message << "\n";
  std::cerr << kUsage << "\n";
  return 2;
}

// Matches the whole name, case included, and returns a pointer into the table, or null if no row
// has that name.
const opforge::DeriveEntry* find_derive(std::string_view name) {
  for (const opforge::DeriveEntry& d : opforge::kDerives) {
    if (d.trait_name == name) return &d;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // Kept in command-line order, repeats included, which is also the order of the output.
  std::vector<const opforge::DeriveEntry*> derives;
  std::string file;
  bool have_file = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage << "\nDerives:";
      for (const opforge::DeriveEntry& d : opforge::kDerives) std::cout << " " << d.trait_name;
      std::cout << "\n";
      return 0;
    }
    if (arg.starts_with("-d")) {
      // Takes both spellings: "-dAdd" leaves "Add" after the first two characters, while a bare
      // "-d" uses up the next argument, whatever it looks like.
      std::string_view name = arg.size() > 2 ? arg.substr(2) : std::string_view();
      if (name.empty()) {
        if (i + 1 >= argc) return usage_error("-d needs a derive name");
        name = argv[++i];
      }
      const opforge::DeriveEntry* d = find_derive(name);
      if (d == nullptr) return usage_error("unknown derive `" + std::string(name) + "`");
      derives.push_back(d);
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" has size 1, so it does not get here and is taken as FILE, meaning standard
      // input.
      return usage_error("unknown option `" + std::string(arg) + "`");
    } else if (have_file) {
      return usage_error("more than one FILE");
    } else {
      file = std::string(arg);
      have_file = true;
    }
  }
  // This lookup is not tested for null, so the table must keep an Add row.
  if (derives.empty()) derives.push_back(find_derive("Add"));

  std::string source;
  if (have_file && file != "-") {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << "error: cannot read " << file << "\n";
      return 1;
    }
    source.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    std::ostringstream buffer;
    buffer << std::cin.rdbuf();
    source = buffer.str();
  }

  // Lexed once; the same tokens go to each derive.
  auto tokens = opforge::text::lex(source);
  if (!tokens) {
    std::cerr << "error: " << tokens.error().to_string() << "\n";
    return 1;
  }
  for (const opforge::DeriveEntry* d : derives) {
    try {
      std::cout << opforge::text::to_string(d->entry(tokens.value())) << "\n";
    } catch (const opforge::Panic& p) {
      // Flushed first so that impls already printed come before the error. The first failure ends
      // the run with status 1.
      std::cout.flush();
      std::cerr << "error: " << p.message() << "\n";
      return 1;
    } catch (const std::exception& e) {
      std::cout.flush();
      std::cerr << "error: " << e.what() << "\n";
      return 1;
    }
  }
  return 0;
}
