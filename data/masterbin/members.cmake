# Members of the MASTERBIN archive QNQRNBIN.BIN, one line each, in the order
# they stand in the archive's directory.  The sources live in this folder;
# see data/CMakeLists.txt for the two forms of quarn_masterbin_member().

# The menus of the break key (tools/qnbrkc; the source's top says how to
# write it).
quarn_masterbin_member(BRKBIN.BIN TOOL qnbrkc SOURCE brkbin.txt)
# The preset texts of the guided tools (tools/qnautc; the source's top
# says how to write it).
quarn_masterbin_member(QNAUTDAT.BIN TOOL qnautc SOURCE qnautdat.txt)
# The terminal session's texts (tools/qnvtc; the source's top says how to
# write it).
quarn_masterbin_member(QNVTBIN.BIN TOOL qnvtc SOURCE qnvtbin.txt)
