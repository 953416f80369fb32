// Prints the labels of the plug-in's sliders and check boxes from its filter
// record, one a line, in the editor's code page (CP932) as the editor shows
// them. The manual's test checks the manual against these.
#include <cstdio>

#include "host/host_adapter.h"

int main() {
    const host::FILTER_DLL& f = *GetFilterTable();
    for (int i = 0; i < f.track_n; ++i) std::printf("%s\n", f.track_name[i]);
    for (int i = 0; i < f.check_n; ++i) std::printf("%s\n", f.check_name[i]);
    return 0;
}
