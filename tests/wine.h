// SPDX-License-Identifier: MIT
// Wine for the Windows tests: every run in the build folder's own prefix
// (WINEPREFIX_DIR, made by the wine_prefix fixture), quietly, with no
// display, Mono or Gecko.
#ifndef TESTS_WINE_H
#define TESTS_WINE_H

#include <string>

// Shell words that put every Wine run that follows in the tests' prefix.
inline std::string wine_env() {
  return "export WINEPREFIX='" WINEPREFIX_DIR "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='; unset DISPLAY; ";
}

#endif
