// Debug drawing of the physics state with the engine's primitives, in room pixels.
#include <cmath>

#include "draw/primitives.h"
#include "gfx/draw_state.h"
#include "physics/physics_internal.h"

// Turns library debug-draw callbacks and per-body outlines into primitive calls in room pixels.
// CPhysicsWorld::DrawDebug translates the caller's flags and starts the library pass, which calls
// back into the CPhysicsDebugRender methods; those set a colour and multiply by the inverse of
// world->scale. CPhysicsObject::DrawDebug works apart from that pass: it walks one body's fixtures
// and joints with a factor its caller supplies and leaves the current draw colour as it finds it.
int32_t PhysicsDebug_Colour(const b2Color& colour) {
    const auto component = [](float c) { return int32_t(int64_t(c * 256.0f) & 0xFF); };
    // Red sits in the low byte, then green, then blue: (0.5, 0.25, 0) gives 128 + (64 << 8) =
    // 16512.
    return component(colour.r) + (component(colour.g) << 8) + (component(colour.b) << 16);
}

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) {
    GR_Draw_SetColour(PhysicsDebug_Colour(colour));
    // The scale is world units per pixel, so its inverse leads back to pixels: at a scale of 0.1,
    // k is 10 and x = 2.5 lands on pixel 25.
    const float k = 1.0f / world->scale;
    for (int32 i = 0; i < count; ++i) {
        const b2Vec2& a = vertices[i];
        // The modulo closes the outline: with four vertices, i = 3 pairs vertex 3 with vertex 0.
        const b2Vec2& b = vertices[(i + 1) % count];
        GR_Draw_Line(a.x * k, a.y * k, b.x * k, b.y * k);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) {
    GR_Draw_SetColour(PhysicsDebug_Colour(colour));
    if (count < 3) return;
    const float k = 1.0f / world->scale;
    // A fan around vertex 0, which covers the outline because library polygons are convex: five
    // vertices give triangles 0-1-2, 0-2-3 and 0-3-4.
    for (int32 i = 1; i + 1 < count; ++i) {
        GR_Draw_Triangle(vertices[0].x * k, vertices[0].y * k, vertices[i].x * k, vertices[i].y * k,
                         vertices[i + 1].x * k, vertices[i + 1].y * k, false);
    }
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) {
    GR_Draw_SetColour(PhysicsDebug_Colour(colour));
    const float k = 1.0f / world->scale;
    GR_Draw_Ellipse((centre.x - radius) * k, (centre.y - radius) * k, (centre.x + radius) * k,
                    (centre.y + radius) * k, true);
}

// Differs from DrawCircle in the last ellipse argument. The axis parameter is unnamed and unused,
// so the body's rotation does not show on the disc.
void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2&,
                                          const b2Color& colour) {
    GR_Draw_SetColour(PhysicsDebug_Colour(colour));
    const float k = 1.0f / world->scale;
    GR_Draw_Ellipse((centre.x - radius) * k, (centre.y - radius) * k, (centre.x + radius) * k,
                    (centre.y + radius) * k, false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) {
    GR_Draw_SetColour(PhysicsDebug_Colour(colour));
    const float k = 1.0f / world->scale;
    GR_Draw_Line(p1.x * k, p1.y * k, p2.x * k, p2.y * k);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& transform) {
    const float k = 1.0f / world->scale;
    const b2Vec2 p = transform.p;
    // The axes are 0.4 world units long, so their length in pixels follows the scale: 4 pixels at
    // a scale of 0.1.
    const b2Vec2 xAxis = p + 0.4f * transform.q.GetXAxis();
    const b2Vec2 yAxis = p + 0.4f * transform.q.GetYAxis();
    // In the packing used here 255 is pure red for the x axis, and 0xFF0000 below is pure blue for
    // the y axis.
    GR_Draw_SetColour(255);
    GR_Draw_Line(p.x * k, p.y * k, xAxis.x * k, xAxis.y * k);
    GR_Draw_SetColour(0xFF0000);
    GR_Draw_Line(p.x * k, p.y * k, yAxis.x * k, yAxis.y * k);
}

// The library's world pass draws no points; nothing to draw.
void CPhysicsDebugRender::DrawPoint(const b2Vec2&, float, const b2Color&) {}

void CPhysicsWorld::DrawDebug(uint32_t flags) {
    // The caller's bits are not the library's, so each is mapped by hand: 5 asks for shapes and
    // centres of mass. Bits without a line here, such as 16 and 32, are dropped.
    uint32_t library = 0;
    if ((flags & 1) != 0) library |= b2Draw::e_shapeBit;
    if ((flags & 2) != 0) library |= b2Draw::e_jointBit;
    if ((flags & 4) != 0) library |= b2Draw::e_centerOfMassBit;
    if ((flags & 8) != 0) library |= b2Draw::e_aabbBit;
    if ((flags & 64) != 0) library |= b2Draw::e_pairBit;
    m_internals->debugDraw.SetFlags(library);
    m_world->DebugDraw();
    // The flags hold for this one pass; clearing them leaves the renderer with nothing selected
    // until the next call.
    m_internals->debugDraw.SetFlags(0);
}

void CPhysicsObject::DrawDebug(float k) {
    if (body == nullptr) return;
    const b2Vec2 position = body->GetPosition();
    const b2Rot rotation(body->GetAngle());
    for (const b2Fixture* fixture = body->GetFixtureList(); fixture != nullptr;
         fixture = fixture->GetNext()) {
        const b2Shape* shape = fixture->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            const float r = shape->m_radius;
            GR_Draw_Ellipse((position.x - r) * k, (position.y - r) * k, (position.x + r) * k,
                            (position.y + r) * k, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            const int32 n = polygon->m_count;
            for (int32 i = 0; i < n; ++i) {
                // Vertices are stored relative to the body, so they are turned first and moved
                // second; the other order would swing the body's position around the world origin.
                const b2Vec2 a = b2Mul(rotation, polygon->m_vertices[i]) + position;
                const b2Vec2 b = b2Mul(rotation, polygon->m_vertices[(i + 1) % n]) + position;
                GR_Draw_Line(a.x * k, a.y * k, b.x * k, b.y * k);
            }
        }
    }
    DrawJoints(k);
}

void CPhysicsObject::DrawJoints(float k) {
    if (body == nullptr) return;
    // The library links a joint into the lists of both its bodies, so drawing both bodies visits
    // the joint twice.
    for (b2JointEdge* edge = body->GetJointList(); edge != nullptr; edge = edge->next) {
        b2Joint* joint = edge->joint;
        const CPhysicsJoint* record = CPhysicsJoint_FindByLibraryJoint(joint);
        // The kind comes from the joint table, not from the library joint; a joint without a
        // record counts as kind 0.
        const int32_t kind = record != nullptr ? record->kind : 0;
        const b2Vec2 a = joint->GetAnchorA();
        const b2Vec2 b = joint->GetAnchorB();
        switch (kind) {
            case JOINT_REVOLUTE: {
                // The arms are added after scaling, so the cross stays 4 pixels wide whatever k
                // is.
                const float ax = a.x * k, ay = a.y * k;
                GR_Draw_Line(ax - 2.0f, ay - 2.0f, ax + 2.0f, ay + 2.0f);
                GR_Draw_Line(ax - 2.0f, ay + 2.0f, ax + 2.0f, ay - 2.0f);
                break;
            }
            case JOINT_PRISMATIC:
                GR_Draw_Line(a.x * k, a.y * k, body->GetPosition().x * k, body->GetPosition().y * k);
                break;
            case JOINT_DISTANCE:
                GR_Draw_Line(a.x * k, a.y * k, b.x * k, b.y * k);
                break;
            case JOINT_PULLEY: {
                auto* pulley = static_cast<b2PulleyJoint*>(joint);
                const b2Vec2 ga = pulley->GetGroundAnchorA();
                const b2Vec2 gb = pulley->GetGroundAnchorB();
                // Each body draws the rope on its own side, from its anchor to its ground anchor;
                // the line between the ground anchors is drawn from either side.
                if (joint->GetBodyA() == body) {
                    GR_Draw_Line(a.x * k, a.y * k, ga.x * k, ga.y * k);
                } else {
                    GR_Draw_Line(b.x * k, b.y * k, gb.x * k, gb.y * k);
                }
                GR_Draw_Line(ga.x * k, ga.y * k, gb.x * k, gb.y * k);
                break;
            }
            default:
                break;
        }
    }
}
