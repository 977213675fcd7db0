/*
 * Defines the base module's virtual destructor out of line, with default behaviour.
 */
#include "particles/modules/particle_module.h"

ParticleModule::~ParticleModule() = default;
