#pragma once

namespace kit {

// Registers the windows' images and texts with Qt's resource system; safe to call any number of times. The library
// is static, so the resources are only kept when something calls this.
void initResources();

} // namespace kit
