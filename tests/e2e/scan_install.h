// The quarn program SCAN's scenarios run: the installation's own when its
// QNUPDATE has the file set-up (MODCTL), else a copy of the installation
// with the stand-in of tests/peers/scan_setup_peer.cpp as QNUPDATE.
#pragma once
#include <fstream>
#include <string>

#include "../support/elf_dynamic.h"
#include "quarn_run.h"

namespace qn::e2e {

// True when the scenarios run with the stand-in.
inline bool scan_uses_stand_in() {
  auto elf = qn::test::read_elf_dynamic(std::string(QUARN_DIR) + "/libqnupdate.so");
  return !(elf && elf->defined.count("MODCTL"));
}

inline const std::string& scan_quarn() {
  static const std::string program = [] {
    const std::string own = std::string(QUARN_DIR) + "/quarn";
    if (!scan_uses_stand_in()) return own;
    const std::string copy = install_without({"libqnupdate.so"});
    const std::string dir = copy.substr(0, copy.rfind('/'));
    std::ifstream src(QN_SCAN_SETUP_PEER, std::ios::binary);
    std::ofstream dst(dir + "/libqnupdate.so", std::ios::binary);
    dst << src.rdbuf();
    return copy;
  }();
  return program;
}

}  // namespace qn::e2e
