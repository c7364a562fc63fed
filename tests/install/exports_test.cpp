// Every module of the installation exports exactly what its sources
// declare: the list that the build writes from the module's QN_EXPORT and
// QN_API declarations (build/exports/<name>.exports) and the module's
// dynamic symbol table must agree, name for name.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "elf_dynamic.h"

namespace {

std::set<std::string> read_list(const std::string& path) {
  std::set<std::string> names;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.insert(line);
  return names;
}

// What is wrong with a library against its list, one line a fault; empty
// when the two agree.
std::vector<std::string> compare(const std::string& library, const std::set<std::string>& declared) {
  std::vector<std::string> faults;
  auto dyn = qn::test::read_elf_dynamic(library);
  if (!dyn) return {library + ": not a readable ELF library"};
  for (const std::string& name : dyn->defined)
    if (!declared.count(name))
      faults.push_back(library + " exports " + name +
                       ", which none of its sources declares (mark the declaration QN_EXPORT or QN_API, "
                       "or keep the name inside the library)");
  for (const std::string& name : declared)
    if (!dyn->defined.count(name)) faults.push_back(library + " does not export its declared " + name);
  return faults;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::vector<std::string> installed_modules() {
  std::vector<std::string> names;
  if (DIR* d = opendir(QUARN_DIR)) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 6 && n.compare(0, 3, "lib") == 0 && n.compare(n.size() - 3, 3, ".so") == 0)
        names.push_back(n.substr(3, n.size() - 6));
    }
    closedir(d);
  }
  return names;
}

TEST(Exports, EveryModuleExportsExactlyItsDeclaredList) {
  const std::vector<std::string> modules = installed_modules();
  ASSERT_GE(modules.size(), 2u) << "no modules in " << QUARN_DIR;
  for (const std::string& m : modules) {
    const std::string list = std::string(QUARN_EXPORTS_DIR) + "/" + m + ".exports";
    std::ifstream probe(list);
    ASSERT_TRUE(probe.good()) << "lib" << m << ".so has no export list " << list
                              << ": build it with quarn_module() (cmake/Quarn.cmake)";
    const std::set<std::string> declared = read_list(list);
    EXPECT_FALSE(declared.empty()) << m;
    EXPECT_EQ(joined(compare(std::string(QUARN_DIR) + "/lib" + m + ".so", declared)), "");
  }
}

TEST(Exports, TheProbeModuleExportsItsDeclarationsAndNothingElse) {
  const std::set<std::string> declared = read_list(std::string(QUARN_EXPORTS_DIR) + "/expprobe.exports");
  // The C entry and the C++ routine, and no standard-library code or type
  // information of a class without a key function here.
  EXPECT_EQ(declared, (std::set<std::string>{"PROBE", "_ZN5probe11count_wordsERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"}));
  EXPECT_EQ(joined(compare(PROBE_MODULE, declared)), "");
}

TEST(Exports, AStraySymbolIsFound) {
  // The same probe built without the version script exports template code
  // and type information it never declared: the comparison names them.
  const std::set<std::string> declared = read_list(std::string(QUARN_EXPORTS_DIR) + "/expprobe.exports");
  const std::vector<std::string> faults = compare(PROBE_PLAIN, declared);
  ASSERT_FALSE(faults.empty());
  bool typeinfo = false, library_code = false;
  for (const std::string& f : faults) {
    typeinfo = typeinfo || f.find(" exports _ZTIN5probe7FailureE,") != std::string::npos;
    library_code = library_code || f.find(" exports _ZNSt8_Rb_tree") != std::string::npos;
  }
  EXPECT_TRUE(typeinfo) << joined(faults);
  EXPECT_TRUE(library_code) << joined(faults);
  // And a name taken off the list is a stray of the module itself.
  std::set<std::string> short_list = declared;
  short_list.erase("PROBE");
  EXPECT_EQ(joined(compare(PROBE_MODULE, short_list)),
            std::string(PROBE_MODULE) + " exports PROBE, which none of its sources declares (mark the declaration "
                                        "QN_EXPORT or QN_API, or keep the name inside the library)\n");
}

}  // namespace
