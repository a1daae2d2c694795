/*
 * Defaulted special members, since the class holds no state.
 */
#include "plugins/store/shopmere.h"

Shopmere::Shopmere() = default;

Shopmere::~Shopmere() = default;

Shopmere &Shopmere::operator=(const Shopmere &) = default;
