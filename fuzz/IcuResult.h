#pragma once

#include <QString>

#include <cstdint>
#include <cstdlib>

#include <unicode/utypes.h>

// Runs an ICU call that writes UTF-16 into a buffer, growing the buffer once if the call asks for
// it; traps on failure, so that the fuzzer reports it.
template <typename Call> QString icuResult(Call call) {
    QString out(256, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = call(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(length);
        status = U_ZERO_ERROR;
        length = call(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &status);
    }
    if (U_FAILURE(status))
        std::abort();
    out.truncate(length);
    return out;
}
