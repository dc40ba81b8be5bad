#include "PageNumber.h"

#include <cmath>

#include "core/Context.h"

PageNumber PageNumber::pageAtCoordinate(int x, int y)
{
    const QRectF tile = Context::current()->viewDimensions();
    auto page = [](int coordinate, double size) {
        if (coordinate == -1)
            return -1;
        if (size <= 0)
            return 0;
        return static_cast<int>(std::floor(coordinate / size));
    };
    return PageNumber(page(x, tile.width()), page(y, tile.height()));
}
