#pragma once

#include <cstdint>

#include <QRectF>

// How the camera picture fills the scanner's view: the frame is cut to the
// view's proportions and centred, along whichever of its own axes is too long.
// The factor is the kept share of that axis (texture coordinates 0 to 1) and
// the offset where the kept part starts; the other axis keeps all (1, 0).
class ScanModel
{
public:
    ScanModel(uint32_t screenWidth, uint32_t screenHeight, uint32_t meshFactor, uint32_t touchRadius,
        uint32_t textureWidth, uint32_t textureHeight);

    uint32_t screenWidth() const { return m_screenWidth; }
    uint32_t screenHeight() const { return m_screenHeight; }
    uint32_t textureWidth() const { return m_textureWidth; }
    uint32_t textureHeight() const { return m_textureHeight; }
    // S runs along the frame's width, T along its height.
    float texCoordFactorS() const { return m_texCoordFactorS; }
    float texCoordOffsetS() const { return m_texCoordOffsetS; }
    float texCoordFactorT() const { return m_texCoordFactorT; }
    float texCoordOffsetT() const { return m_texCoordOffsetT; }
    // The part of the frame that the view shows, in frame pixels.
    QRectF cropRect() const;

private:
    uint32_t m_screenWidth;
    uint32_t m_screenHeight;
    uint32_t m_meshFactor;
    uint32_t m_touchRadius;
    uint32_t m_textureWidth;
    uint32_t m_textureHeight;
    float m_texCoordFactorS = 1;
    float m_texCoordOffsetS = 0;
    float m_texCoordFactorT = 1;
    float m_texCoordOffsetT = 0;
};
