-- The scene of bench_gfx_batch: 10,000 rotated, scaled quads of one 32x32 texture per frame into a
-- 640x360 offscreen canvas. Prints the mean submission time per quad (wall time of the draw calls,
-- before waiting for the GPU) and frames per second (each frame waits for the GPU through a
-- one-pixel read-back), then quits. With LOVE_QUADS_ALTERNATE=1 a second texture (a yellow disc)
-- takes every other quad, so every quad is a draw of its own.
local QUADS, WARMUP, FRAMES = 10000, 3, tonumber(os.getenv("LOVE_QUADS_FRAMES") or "40")
local ALTERNATE = os.getenv("LOVE_QUADS_ALTERNATE") == "1"
local canvas, image, image2, sprites
local frame, submitTime, frameStart = 0, 0, nil

function love.load()
    canvas = love.graphics.newCanvas(640, 360)
    local data = love.image.newImageData(32, 32)
    data:mapPixel(function(x, y)
        local dx, dy = x - 15.5, y - 15.5
        local a = math.max(0, 1 - math.sqrt(dx * dx + dy * dy) / 16)
        return 1, 1, 1, a
    end)
    image = love.graphics.newImage(data)
    data:mapPixel(function(x, y, r, g, b, a) return 1, 1, 0, a end)
    image2 = love.graphics.newImage(data)
    math.randomseed(7)
    sprites = {}
    for i = 1, QUADS do
        sprites[i] = {x = math.random(0, 639), y = math.random(0, 359), s = 0.25 + math.random(0, 99) / 100,
                      a = math.rad(math.random(0, 359)), spin = math.rad(math.random(0, 6) - 3)}
    end
end

function love.update() end

function love.draw()
    if frame == WARMUP then frameStart = love.timer.getTime() end
    love.graphics.setCanvas(canvas)
    love.graphics.clear(0.25, 0.19, 0.13, 1)
    local t0 = love.timer.getTime()
    for i = 1, QUADS do
        local s = sprites[i]
        s.a = s.a + s.spin
        love.graphics.draw((ALTERNATE and i % 2 == 0) and image2 or image, s.x, s.y, s.a, s.s, s.s, 16, 16)
    end
    love.graphics.flushBatch()
    local t1 = love.timer.getTime()
    love.graphics.setCanvas()
    canvas:newImageData(1, 1, 0, 0, 1, 1)  -- waits for the frame to finish
    if frame >= WARMUP then submitTime = submitTime + (t1 - t0) end
    frame = frame + 1
    if frame == WARMUP + FRAMES then
        local total = love.timer.getTime() - frameStart
        print(string.format("love_quads%s: %d frames of %d quads: %.3f us per quad submitted, %.2f fps",
                            ALTERNATE and " (texture every quad)" or "", FRAMES, QUADS,
                            submitTime / (FRAMES * QUADS) * 1e6, FRAMES / total))
        love.event.quit()
    end
end
