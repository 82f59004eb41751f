/*
 * Instantiates the recursive subdivision for PointLoader, whose Put receives each straight piece.
 */
#include "DrawLine.h"

#include "PointLoader.h"

void DrawLine(Point a, Point b, PointLoader& loader)
{
    DrawLineOn(a, b, loader);
}
