# Precompiled headers for the heavy third-party headers (Asio, nlohmann-json, GoogleTest, Qt), so that
# each translation unit stops parsing them again. One family of targets shares one header: the first
# target of a family builds it, the others reuse it.
#
#     fernlatch_precompile(fl_test_support_core ENGINE_TESTS)                     # builds the header
#     fernlatch_precompile(FernLatchCoreTests ENGINE_TESTS fl_test_support_core)  # reuses it
#
# A reuser must define the macros the headers look at as its donor does: fl_core builds its own header
# because its libraries define _REENTRANT. The compiler reports a header it cannot use (-Winvalid-pch,
# an error in the -Werror builds). fl_platform and the benchmarks have none: most Platform files use
# none of these headers, and GoogleTest's `testing` would clash with the benchmarks' using-directive.
set(FERNLATCH_PCH_ENGINE
  <asio/awaitable.hpp> <asio/co_spawn.hpp> <asio/ip/tcp.hpp> <asio/steady_timer.hpp> <asio/strand.hpp>
  <asio/use_awaitable.hpp> <asio/experimental/as_tuple.hpp> <nlohmann/json.hpp>
  <chrono> <filesystem> <functional> <future> <map> <memory> <optional> <string> <variant> <vector>)
set(FERNLATCH_PCH_TESTS <gtest/gtest.h> <gmock/gmock.h> <filesystem> <functional> <map> <memory> <optional> <string>
  <vector>)
set(FERNLATCH_PCH_ENGINE_TESTS ${FERNLATCH_PCH_ENGINE} <gtest/gtest.h> <gmock/gmock.h>)
# Qt without widgets, for the desktop layer and the program's state and services, which link no QtWidgets;
# the views' family adds the widget headers.
set(FERNLATCH_PCH_QT_GUI
  <QObject> <QString> <QPainter> <QPainterPath> <QColor> <QFont> <QImage> <QTimer>
  <functional> <memory> <optional> <string> <vector>)
set(FERNLATCH_PCH_QT ${FERNLATCH_PCH_QT_GUI} <QWidget> <QApplication>)
set(FERNLATCH_PCH_QT_TESTS ${FERNLATCH_PCH_QT} <gtest/gtest.h> <gmock/gmock.h>)

# fernlatch_precompile(target FAMILY [donor]): `target` precompiles FAMILY's headers itself, or reuses
# those of `donor`, a target of the same family.
function(fernlatch_precompile target family)
  if(ARGC GREATER 2)
    target_precompile_headers(${target} REUSE_FROM ${ARGV2})
  else()
    target_precompile_headers(${target} PRIVATE ${FERNLATCH_PCH_${family}})
  endif()
endfunction()
