// A small module shaped like the plug-in, built in faulty variants to show
// that each check of the module file can fail. The macros pick the fault.
#include <string>

#ifdef WRITABLE_CODE
// A section that is both writable and executable.
__asm__(".section .wx,\"wx\"\n.globl writable_code\nwritable_code: ret\n.text\n");
#endif

#ifdef UTF8_LABELS
static const char labels[] = "ﾌﾚｰﾑ しきい値";
#else
// "ﾌﾚｰﾑ しきい値" in code page 932.
static const char labels[] = "\xCC\xDA\xB0\xD1 \x82\xB5\x82\xAB\x82\xA2\x92\x6C";
#endif

// Uses the C++ runtime, so that linking it as a DLL shows in the imports.
static std::string text;

extern "C" const char* GetFilterTable(void) {
    text = labels;
    return text.c_str();
}

extern "C" int ExtraExport(void) { return 1; }

#ifdef PROGRAM
int main() { return GetFilterTable()[0]; }
#endif
