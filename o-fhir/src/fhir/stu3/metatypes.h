#pragma once

namespace domain {

// Registers the resources that signals and variants carry, their lists and
// domain::Resource*, under their qualified names ("domain::Patient",
// "QVector<domain::Patient>", ...). Call once at start-up; repeating is harmless.
void registerMetaTypes();

} // namespace domain
