// Boost.Asio and Boost.Beast compiled once for the whole program, rather than again in every unit
// that includes them (tavro_web sets their separate-compilation switches for all its users).
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>

#ifdef TAVRO_WEB_SECURE
#include <boost/asio/ssl/impl/src.hpp>
#endif
