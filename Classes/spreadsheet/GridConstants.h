#pragma once

// The fixed measures of the sheet grid, in points and cells. Configuration
// answers them to the screens under its own names.
namespace grid {

constexpr int defaultRows = 55;
constexpr int defaultColumns = 26;
constexpr int defaultRowHeight = 30;
constexpr int defaultColumnWidth = 100;
constexpr int columnHeadingHeight = 30;
constexpr int rowHeadingWidth = 40;
constexpr int pageScopeWidth = 1;
constexpr int pageScopeHeight = 1;
constexpr int maxColumns = 255; // columns A to IU
constexpr int maxRows = -1; // no limit
constexpr int resizeStep = 10;
constexpr int paddingLeft = 5;

} // namespace grid
