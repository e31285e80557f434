// The layer side of particle systems: particle-system elements made, found, bound and removed in the
// current room (or the target room of the layer built-ins), and the current room's size and speed.
// The runner hands these to the particles (draw/particles.h) at start-up.
#pragma once

struct ParticleWorldServices;

// Fills the layer and room entries of the record.
void ParticleLayers_FillServices(ParticleWorldServices* services);
