#pragma once

namespace skerro {

// On Linux Qt names every combo box by its current item and ignores its accessible name and its label,
// leaving the label to a relation that not every screen reader follows: a user hears "One-way sync"
// where the form says "Sync mode". Once this is installed a combo box is named as every other field is
// (its accessible name, else the label it is the buddy of), and its current item is its value; its
// popup list, editor, states and actions stay as Qt gives them. Idempotent; main thread; called before
// the combo boxes a window makes are first read.
void nameComboBoxesByTheirLabels();

}  // namespace skerro
