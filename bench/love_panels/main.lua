-- The scene of bench_sprite_panels: per frame 1,000 nine-slice panels of a 32x32 disc (guides 8,
-- nine Quads a panel in one SpriteBatch rebuilt every frame) at eight sizes, and 1,000 vector-like
-- shapes (one Mesh of 200 triangles, each with its one-pixel fringe as the engine's anti-aliasing
-- makes it: 1,400 triangles), rotated and scaled, into a 640x360 canvas. LOVE_PANELS_MODE picks
-- "panels", "vectors" or "both" (the default). Prints the mean submission time per draw (before
-- waiting for the GPU) and frames per second (each frame waits through a one-pixel read-back).
local DRAWS, WARMUP, FRAMES = 1000, 3, tonumber(os.getenv("LOVE_PANELS_FRAMES") or "40")
local MODE = os.getenv("LOVE_PANELS_MODE") or "both"
local canvas, image, quads, batch, mesh, placed
local frame, submitTime, frameStart = 0, 0, nil

local function fringedTriangle(vertices, cx, cy, r)
    local inner, outer = {}, {}
    for k = 0, 2 do
        local a = math.rad(90 + k * 120)
        inner[k + 1] = {cx + r * math.cos(a), cy + r * math.sin(a)}
        outer[k + 1] = {cx + (r + 1) * math.cos(a), cy + (r + 1) * math.sin(a)}
    end
    local function v(p, alpha) vertices[#vertices + 1] = {p[1], p[2], 0, 0, 0.19, 0.5, 0.94, alpha} end
    v(inner[1], 1); v(inner[2], 1); v(inner[3], 1)
    for k = 1, 3 do
        local n = k % 3 + 1
        v(inner[k], 1); v(outer[k], 0); v(outer[n], 0)
        v(inner[k], 1); v(outer[n], 0); v(inner[n], 1)
    end
end

function love.load()
    canvas = love.graphics.newCanvas(640, 360)
    local data = love.image.newImageData(32, 32)
    data:mapPixel(function(x, y)
        local dx, dy = x - 15.5, y - 15.5
        return 1, 1, 1, math.max(0, 1 - math.sqrt(dx * dx + dy * dy) / 16)
    end)
    image = love.graphics.newImage(data)
    quads = {}
    local cuts = {{0, 8}, {8, 16}, {24, 8}}
    for row = 1, 3 do
        for col = 1, 3 do
            quads[#quads + 1] = love.graphics.newQuad(cuts[col][1], cuts[row][1], cuts[col][2], cuts[row][2], 32, 32)
        end
    end
    batch = love.graphics.newSpriteBatch(image, DRAWS * 9, "stream")
    local vertices = {}
    for i = 0, 199 do
        fringedTriangle(vertices, 2 + (i % 20) * 3, 2 + math.floor(i / 20) * 6, 1.5)
    end
    mesh = love.graphics.newMesh(vertices, "triangles", "static")
    math.randomseed(11)
    placed = {}
    for i = 0, DRAWS - 1 do
        placed[i + 1] = {x = math.random(0, 639), y = math.random(0, 359), w = 48 + 16 * (i % 8),
                         h = 40 + 8 * (i % 8), a = math.rad(math.random(0, 359)),
                         spin = math.rad(math.random(0, 6) - 3)}
    end
end

-- One panel: corners at their size, edges stretched along, the centre stretched both ways.
local function addPanel(p)
    local xs = {p.x, p.x + 8, p.x + p.w - 8}
    local ys = {p.y, p.y + 8, p.y + p.h - 8}
    local sx = {1, (p.w - 16) / 16, 1}
    local sy = {1, (p.h - 16) / 16, 1}
    local q = 1
    for row = 1, 3 do
        for col = 1, 3 do
            batch:add(quads[q], xs[col], ys[row], 0, sx[col], sy[row])
            q = q + 1
        end
    end
end

function love.update() end

function love.draw()
    if frame == WARMUP then frameStart = love.timer.getTime() end
    love.graphics.setCanvas(canvas)
    love.graphics.clear(0.25, 0.19, 0.13, 1)
    local t0 = love.timer.getTime()
    if MODE ~= "vectors" then
        batch:clear()
        for i = 1, DRAWS do addPanel(placed[i]) end
        love.graphics.draw(batch)
    end
    if MODE ~= "panels" then
        for i = 1, DRAWS do
            local p = placed[i]
            p.a = p.a + p.spin
            love.graphics.draw(mesh, p.x, p.y, p.a, 0.5, 0.5, 32, 32)
        end
    end
    love.graphics.flushBatch()
    local t1 = love.timer.getTime()
    love.graphics.setCanvas()
    canvas:newImageData(1, 1, 0, 0, 1, 1)  -- waits for the frame to finish
    if frame >= WARMUP then submitTime = submitTime + (t1 - t0) end
    frame = frame + 1
    if frame == WARMUP + FRAMES then
        local total = love.timer.getTime() - frameStart
        local draws = (MODE == "both" and 2 or 1) * DRAWS
        print(string.format("love_panels (%s): %d frames of %d draws: %.3f us per draw submitted, %.2f fps",
                            MODE, FRAMES, draws, submitTime / (FRAMES * draws) * 1e6, FRAMES / total))
        love.event.quit()
    end
end
