-- The scene of bench_tilemap_scene: a 640x360 canvas over two layers of 16x16 tiles (80 x 45 cells
-- each, each layer one SpriteBatch filled once, the far one scrolling 0.5 and the near one, half
-- empty, 1.5 pixels a frame; random tiles of a 256-tile set, some mirrored, flipped or turned), then
-- 1,000 rotated, scaled sprites of a 32x32 disc, 100 of them with an outline rectangle. Prints the
-- mean CPU time a frame spends submitting (wall time of the draw calls, before waiting for the GPU),
-- the process CPU time a frame and frames per second (each frame waits for the GPU through a
-- one-pixel read-back), then quits.
local INSTANCES, WITH_EVENT, WARMUP = 1000, 100, 3
local FRAMES = tonumber(os.getenv("LOVE_TILEMAPS_FRAMES") or "200")
local CELLS_W, CELLS_H, TILE, SET_COLUMNS = 80, 45, 16, 16
local canvas, tiles, disc, far, near, sprites
local frame, submitTime, frameStart, cpuStart = 0, 0, nil, nil

local function fillBatch(emptyEvery)
    local batch = love.graphics.newSpriteBatch(tiles, CELLS_W * CELLS_H, "static")
    for i = 0, CELLS_W * CELLS_H - 1 do
        if not (emptyEvery > 0 and i % emptyEvery == 0) then
            local tile = math.random(1, 255)
            local q = love.graphics.newQuad((tile % SET_COLUMNS) * (TILE + 2) + 1,
                                            math.floor(tile / SET_COLUMNS) * (TILE + 2) + 1, TILE, TILE,
                                            tiles:getDimensions())
            local sx = math.random(1, 8) == 1 and -1 or 1
            local sy = math.random(1, 8) == 1 and -1 or 1
            local r = math.random(1, 16) == 1 and math.pi / 2 or 0
            batch:add(q, (i % CELLS_W) * TILE + 8, math.floor(i / CELLS_W) * TILE + 8, r, sx, sy, 8, 8)
        end
    end
    return batch
end

function love.load()
    canvas = love.graphics.newCanvas(640, 360)
    local side = SET_COLUMNS * (TILE + 2)
    local data = love.image.newImageData(side, side)
    data:mapPixel(function(x, y)
        local tile = math.floor(y / 18) * SET_COLUMNS + math.floor(x / 18)
        return (tile % 256) / 255, (x % 18) / 18, (y % 18) / 18, 1
    end)
    tiles = love.graphics.newImage(data)
    local d = love.image.newImageData(32, 32)
    d:mapPixel(function(x, y)
        local dx, dy = x - 15.5, y - 15.5
        return 1, 1, 1, math.max(0, 1 - math.sqrt(dx * dx + dy * dy) / 16)
    end)
    disc = love.graphics.newImage(d)
    math.randomseed(7)
    far = fillBatch(0)
    near = fillBatch(2)
    sprites = {}
    for i = 1, INSTANCES do
        sprites[i] = {x = math.random(0, 639), y = math.random(0, 359), s = 0.25 + math.random(0, 99) / 100,
                      a = math.rad(math.random(0, 359)), spin = math.rad(math.random(0, 6) - 3)}
    end
end

function love.update() end

function love.draw()
    if frame == WARMUP then frameStart, cpuStart = love.timer.getTime(), os.clock() end
    love.graphics.setCanvas(canvas)
    love.graphics.clear(0.25, 0.19, 0.13, 1)
    local t0 = love.timer.getTime()
    local range = CELLS_W * TILE - 640
    love.graphics.setColor(1, 1, 1, 1)
    love.graphics.draw(far, -((frame * 0.5) % range), 0)
    love.graphics.draw(near, -((frame * 1.5) % range), 0)
    for i = 1, INSTANCES do
        local s = sprites[i]
        s.a = s.a + s.spin
        love.graphics.draw(disc, s.x, s.y, s.a, s.s, s.s, 16, 16)
        if i <= WITH_EVENT then love.graphics.rectangle("line", s.x - 12, s.y - 12, 24, 24) end
    end
    love.graphics.flushBatch()
    local t1 = love.timer.getTime()
    love.graphics.setCanvas()
    canvas:newImageData(1, 1, 0, 0, 1, 1)  -- waits for the frame to finish
    if frame >= WARMUP then submitTime = submitTime + (t1 - t0) end
    frame = frame + 1
    if frame == WARMUP + FRAMES then
        local total = love.timer.getTime() - frameStart
        print(string.format("love_tilemaps: %d frames: %.3f ms a frame submitted, %.3f ms CPU a frame, %.2f fps",
                            FRAMES, submitTime / FRAMES * 1e3, (os.clock() - cpuStart) / FRAMES * 1e3,
                            FRAMES / total))
        love.event.quit()
    end
end
