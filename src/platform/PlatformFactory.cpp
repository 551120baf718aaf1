#include "platform/PlatformFactory.h"

#include "platform/generic/GenericPlatform.h"
#ifdef TAVREL_HAVE_X11
#include "platform/x11/X11Platform.h"
#endif

namespace PlatformFactory {

std::unique_ptr<Platform> create() {
#ifdef TAVREL_HAVE_X11
    if (std::unique_ptr<Platform> x11 = X11Platform::create())
        return x11;
#endif
    return GenericPlatform::create();
}

} // namespace PlatformFactory
