/*
 * Gives the seven utensil routines one common signature, so a caller can start any of them through
 * the table with just a UtensilCall; each adapter picks the sprite slots, a mask directly followed
 * by its image.
 */
#include "utensils/utensils.h"

namespace tolvane {

namespace {

void SpoonStirEntry(UtensilCall& c) {
  // Direction is passed by reference: on a first run the routine chooses it and writes it back
  // into c.
  RunSpoonStir(c.run, c.canvas, c.Scale, c.Direction, c.Slot(0), c.Slot(1), c.Slot(2), c.Slot(3),
               c.WorkBuffer, c.SaveBuffer, c.FirstRun);
}
void SpoonSmearEntry(UtensilCall& c) {
  RunSpoonSmear(c.run, c.canvas, c.Scale, c.Direction, c.Slot(2), c.Slot(3), c.WorkBuffer,
                c.SaveBuffer);
}
void ShakerEntry(UtensilCall& c) {
  RunShaker(c.run, c.canvas, c.Scale, c.Direction, c.Slot(16), c.Slot(17), c.WorkBuffer,
            c.SaveBuffer);
}
void KnifeEntry(UtensilCall& c) {
  // Only upward travel (1) uses the pair 18/19; 0, 2 and 3 share 20/21.
  const int mask = c.Direction == 1 ? 18 : 20;
  RunKnife(c.run, c.canvas, c.Scale, c.Direction, c.Slot(mask), c.Slot(mask + 1), c.WorkBuffer,
           c.SaveBuffer);
}
void RollingPinEntry(UtensilCall& c) {
  // Sideways travel (0, 2) gives 8/9, vertical gives 10/11: Direction 3 yields 8 + 2 * 1 = 10.
  const int mask = 8 + 2 * (c.Direction % 2);
  RunRollingPin(c.run, c.canvas, c.Scale, c.Direction, c.Slot(mask), c.Slot(mask + 1),
                c.WorkBuffer, c.SaveBuffer);
}
void MixerEntry(UtensilCall& c) {
  RunMixer(c.run, c.canvas, c.Scale, c.Direction, c.Slot(4), c.Slot(5), c.Slot(6), c.Slot(7),
           c.WorkBuffer, c.SaveBuffer);
}
void SpatulaEntry(UtensilCall& c) {
  RunSpatula(c.run, c.canvas, c.Scale, c.Direction, c.Slot(12), c.Slot(13), c.Slot(14),
             c.Slot(15), c.WorkBuffer, c.SaveBuffer);
}

// Filled by position, so reordering entries reassigns routines.
const UtensilTable kUtensils{SpoonStirEntry, SpoonSmearEntry, ShakerEntry, KnifeEntry,
                             RollingPinEntry, MixerEntry, SpatulaEntry};

}  // namespace

const UtensilTable& Utensils() { return kUtensils; }

}  // namespace tolvane
