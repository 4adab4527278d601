// Qt Quick Test runner for the sort-filter proxy module. It only links the
// library and registers nothing: the module "SortFilterProxyModel" comes
// from the library's own start-up routines.
#include <QtQuickTest>

extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0:abort_on_error=1:verify_asan_link_order=0";
}

QUICK_TEST_MAIN(vumo_sortfilterproxymodel)
