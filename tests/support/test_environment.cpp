// Part of every test program: before any test runs, the engine's search
// path for the installation's data files (QRNLOAD) names the installation
// directory, as the main program's directory does when quarn runs, so
// that a message shown in a test finds QRNERR.BIN.  A test that sets
// QRNLOAD itself (before QNHOST builds the engine's environment) wins.
// The settings directory is the build's own, so that no test reads or
// writes the user's ~/.quarn; a test that needs its own sets QUARN_WINDIR
// before the first settings call.
#include <cstdlib>

namespace {

__attribute__((constructor)) void quarn_test_environment() {
  ::setenv("QRNLOAD", QUARN_DIR, 0);
  ::setenv("QUARN_WINDIR", QUARN_TEST_WINDIR, 0);
}

}  // namespace
