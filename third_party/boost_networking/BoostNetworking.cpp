// Boost.Asio's and Boost.Beast's own function definitions, compiled once for the whole
// build instead of inline in every file that includes them: every target is compiled with
// BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION (the top-level
// CMakeLists.txt), and a target that uses either links this library.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
