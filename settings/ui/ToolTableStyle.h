#pragma once

class QAbstractItemView;

namespace skerro {

// Colours a tool window's table, tree or list in chrome colours: background, grid lines in the
// border colour, striped rows in the raised colour, the selection, and column headers in semibold
// secondary text of systemFont(12). In Qt the view is its own scroll area, so the view is all it
// takes. Call it again after a theme change.
void styleToolTable(QAbstractItemView* table);

}  // namespace skerro
