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
set(FERNLATCH_PCH_ASIO
  <asio/awaitable.hpp> <asio/co_spawn.hpp> <asio/ip/tcp.hpp> <asio/steady_timer.hpp> <asio/strand.hpp>
  <asio/use_awaitable.hpp> <asio/experimental/as_tuple.hpp>)
set(FERNLATCH_PCH_ENGINE ${FERNLATCH_PCH_ASIO} <nlohmann/json.hpp>
  <chrono> <filesystem> <functional> <future> <map> <memory> <optional> <string> <variant> <vector>)
set(FERNLATCH_PCH_TESTS <gtest/gtest.h> <gmock/gmock.h> <filesystem> <functional> <map> <memory> <optional> <string>
  <vector>)
set(FERNLATCH_PCH_ENGINE_TESTS ${FERNLATCH_PCH_ENGINE} <gtest/gtest.h> <gmock/gmock.h>)
# What all Qt code reads, also through the Platform's headers (JSON, files, threads). The desktop layer and
# the program's state and services, which link no QtWidgets and reach the engine, add Asio; the views'
# family, which never includes the engine, adds the widget headers instead; the Qt tests take both.
set(FERNLATCH_PCH_QT_BASE
  <QObject> <QString> <QPainter> <QPainterPath> <QColor> <QFont> <QImage> <QTimer> <QPointer> <QVariant> <QDebug>
  <QDBusConnection> <nlohmann/json.hpp>
  <chrono> <condition_variable> <filesystem> <functional> <memory> <mutex> <optional> <string> <vector>)
set(FERNLATCH_PCH_QT_GUI ${FERNLATCH_PCH_QT_BASE} ${FERNLATCH_PCH_ASIO})
set(FERNLATCH_PCH_QT ${FERNLATCH_PCH_QT_BASE} <QWidget> <QApplication>)
set(FERNLATCH_PCH_QT_TESTS ${FERNLATCH_PCH_QT} ${FERNLATCH_PCH_ASIO} <gtest/gtest.h> <gmock/gmock.h>)

# fernlatch_precompile(target FAMILY [donor]): `target` precompiles FAMILY's headers itself, or reuses
# those of `donor`, a target of the same family.
function(fernlatch_precompile target family)
  if(ARGC GREATER 2)
    target_precompile_headers(${target} REUSE_FROM ${ARGV2})
  else()
    target_precompile_headers(${target} PRIVATE ${FERNLATCH_PCH_${family}})
  endif()
endfunction()
