#include "platform/wayland/WaylandPlatform.h"

#include "platform/wayland/WaylandConnection.h"

#include <QCoreApplication>

namespace WaylandPlatform {

namespace {
constexpr std::chrono::milliseconds startTimeout{1000};
} // namespace

void takeOver(Platform& platform) {
    Q_UNUSED(platform);
    std::shared_ptr<WaylandConnection> connection = WaylandConnection::open(startTimeout);
    if (!connection)
        return;
}

} // namespace WaylandPlatform
