// The x86 vector kernels. Each file under nr/x86 is compiled for the
// instruction set in its name; call a kernel only when the processor has it.
#pragma once

#include "nr/kernels.h"

namespace nr {

void temporal_pass_sse2(const temporal_pass& pass);
void temporal_pass_avx2(const temporal_pass& pass);
void spatial_pass_sse2(const spatial_pass& pass);
void spatial_pass_avx2(const spatial_pass& pass);

}  // namespace nr
