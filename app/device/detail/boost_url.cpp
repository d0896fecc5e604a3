// Boost.URL's compiled part: Debian ships its headers with Boost but the library in a package of
// its own, and this one unit (the only one to include it) is all the client needs of it.
#include <boost/url/src.hpp>
