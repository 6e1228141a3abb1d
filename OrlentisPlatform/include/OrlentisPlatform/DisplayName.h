// The name a display goes by where users see displays (their display
// settings): the monitor's own name from its EDID, else the connector the
// X server names it by ("eDP-1", "HDMI-1").
#pragma once

#include "OrlentisPlatform/X11Connection.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace orlentis {

// The monitor name descriptor of an EDID base block ("DELL U2720Q"); empty
// when the block is not an EDID or names no monitor.
QString monitorNameFromEdid(const QByteArray& edid);

// The name of RandR output `output`: its EDID monitor name when it has one,
// else `connector`.
QString displayName(const X11Connection& connection, uint32_t output, const QString& connector);

} // namespace orlentis
