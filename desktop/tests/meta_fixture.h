// Helpers of QWMETA's tests: models read from text, the log lines a read
// wrote, and a fingerprint of a model for comparing two of them.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "desk_fixture.h"
#include "qn/log.h"
#include "qn/meta.h"

namespace qn::test {

inline CStringArray lines_of(const std::string& text) {
  CStringArray lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.Add(line.c_str());
  return lines;
}

struct MetaTest : DeskDrive {
  size_t log_mark = 0;

  void mark_log() { log_mark = read(qn::log::path()).size(); }
  // The log's lines since mark_log, without their time and process heads.
  std::vector<std::string> log_since() {
    std::string all = read(qn::log::path());
    std::vector<std::string> out;
    std::istringstream in(all.substr(std::min(log_mark, all.size())));
    std::string line;
    while (std::getline(in, line)) {
      size_t at = line.find("QWMETA: ");
      if (at != std::string::npos) out.push_back(line.substr(at + 8));
    }
    return out;
  }

  std::unique_ptr<CMASTERFILE> from_text(const std::string& text, CStringArray* keep = nullptr) {
    static CStringArray scratch;
    scratch = lines_of(text);
    return std::make_unique<CMASTERFILE>(keep ? (*keep = lines_of(text), *keep) : scratch,
                                         keep ? CMASTERFILE::UPDATE : CMASTERFILE::READONLY);
  }
};

// Every kept part of a model in one text: segments with their tree and
// attributes, fields with their keys and checks, defines, the tail.
// With `as_written`, the parts the writer fills in are shown filled: an
// empty ALIAS is the name, an empty FORMAT A10, an empty ACTUAL of a file
// that is not QRN derived from the format, and no ACTUAL in a QRN file.
inline std::string fingerprint(CMASTERFILE& m, bool as_written = false) {
  std::string s = "file " + m.GETMASTERFILENAME().str() + " " + m.GETSUFFIX().str() + "\n";
  for (POSITION pos = m.GETFIRSTSEGMENTPOS(); pos;) {
    CMASTERSEGMENT* seg = m.GETNEXTSEGMENT(pos);
    s += "seg " + seg->GETSEGNAME().str() + " type=" + std::to_string(seg->GETSEGTYPECODE()) + " parent=" +
         seg->GETPARENTNAME().str() + " loc=" + seg->GETLOCATION().str() + " enc=" +
         std::to_string(seg->GETENCRYPTED()) + " cr=" + seg->GETCRFILE().str() + "/" + seg->GETCRKEY().str() +
         "/" + seg->GETCRSEG().str() + "\n";
    for (POSITION f = seg->GETFIRSTFIELDPOS(); f;) {
      CMASTERFIELD* fd = seg->GETNEXTFIELD(f);
      std::string alias = fd->GETALIAS().str(), format = fd->GETFORMAT().str(), actual = fd->GETACTUAL().str();
      if (as_written) {
        if (alias.empty()) alias = fd->GETNAME().str();
        if (format.empty()) format = "A10";
        if (m.GETFILETYPE() == 0) {
          actual.clear();
        } else if (actual.empty()) {
          int a, b, c, d;
          int type = fd->QUERYQUARNSIZEINFO(a, b, c, d);
          actual = type == 1 ? "I4" : type == 2 ? "F4" : (type == 3 || type == 4) ? "D8" : format;
        }
      }
      s += " field " + fd->GETNAME().str() + "|" + alias + "|" + format + "|" + actual + "|k" + std::to_string(fd->GETKEYED()) + "|i" + std::to_string(fd->GETINDEXED()) +
           "|g" + std::to_string(fd->GETGROUP()) + "|m" + std::to_string(fd->GETMISSING()) + "|t=" +
           fd->GETTITLE().str() + "|d=" + fd->GETDESC().str() + "|h=" + fd->GETHELP().str();
      if (CACCEPTS* a = fd->GETACCEPTS()) {
        s += "|a" + std::to_string(a->GETFORMAT()) + ":";
        if (a->GETFORMAT() == 0)
          for (int i = 0; i < a->GETCOUNT(); ++i) s += std::string(a->GETAT(i)) + ";";
        else if (a->GETFORMAT() == 1) s += std::string(a->GETFROM()) + ";" + a->GETTO();
        else s += std::string(a->GETFIELD()) + ";" + a->GETFILE() + ";" + a->GETASFIELD();
      }
      s += "\n";
    }
    for (POSITION d = seg->GETFIRSTDEFINEPOS(); d;) {
      CMASTERDEFINE* df = seg->GETNEXTDEFINE(d);
      // The blanks around the parts of a define are layout, not kept.
      auto trim = [](CString t) {
        t.TrimLeft();
        t.TrimRight();
        return t.str();
      };
      s += " define " + trim(df->GETFIELDNAME()) + "|" + trim(df->GETFORMAT()) + "|" + trim(df->GETEXPRESSION()) +
           "|t=" + df->GETTITLE().str() + "|d=" + df->GETDESC().str() + "\n";
    }
  }
  for (int i = 0; i < m.GETTAIL().GetSize(); ++i) s += "tail " + m.GETTAIL()[i].str() + "\n";
  return s;
}

}  // namespace qn::test
