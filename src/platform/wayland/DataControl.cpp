/*
 * Binds the clipboard-manager global and tells from the bound proxy whether it covers the primary
 * selection. Callers hold one pointer type, while the proxy's interface name still shows which
 * protocol was bound.
 */
#include "platform/wayland/DataControl.h"

#include "platform/wayland/WaylandConnection.h"

#include "protocols/data-control-client.h"
#include "protocols/ext-data-control-client.h"

#include <cstring>

namespace DataControl {

zwlr_data_control_manager_v1* bind(WaylandConnection& connection) {
    if (void* manager = connection.bind(ext_data_control_manager_v1_interface, 1))
        return static_cast<zwlr_data_control_manager_v1*>(manager);
    return static_cast<zwlr_data_control_manager_v1*>(
        connection.bind(zwlr_data_control_manager_v1_interface, 2));
}

bool hasPrimarySelection(zwlr_data_control_manager_v1* manager) {
    auto* proxy = reinterpret_cast<wl_proxy*>(manager);
    // The name is tested first because version numbers of the two protocols do not compare: the
    // standard one has the primary selection already at version 1.
    return std::strcmp(wl_proxy_get_class(proxy), ext_data_control_manager_v1_interface.name) == 0 ||
           wl_proxy_get_version(proxy) >= ZWLR_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION_SINCE_VERSION;
}

} // namespace DataControl
